#pragma once
// The settings dialog: whether documents are kept in the cloud folder ("iCloudOn") and which
// folder that is (a folder a sync client keeps in step on every machine of the user), and the
// language of the application ("Language", in force from the next start).

#include "app/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klt {

// The stored "say what the student writes" setting: on unless switched off.
bool announceWritingSetting(UserDefaults& defaults);

class TSettingsViewController : public ui::ViewController {
public:
  // done(saved) runs after Save (the settings are written) or Cancel; the presenter dismisses.
  // sessionFolder: a cloud folder in use for this session only (--cloud), shown instead of the
  // stored one and stored only when the user names another.
  TSettingsViewController(UserDefaults& defaults, std::function<void(bool saved)> done,
                          std::optional<std::string> sessionFolder = std::nullopt);

  const std::shared_ptr<ui::Switch>& cloudSwitch() const { return cloudSwitch_; }
  const std::shared_ptr<ui::TextField>& folderField() const { return folderField_; }
  const std::shared_ptr<ui::Switch>& announceSwitch() const { return announceSwitch_; }

  void saveClicked();
  void cancelClicked();
  void chooseFolderClicked();
  // Offers the languages (a popup at the Language button); the choice is saved with Save.
  void chooseLanguageClicked();
  const std::string& language() const { return language_; }
  const std::shared_ptr<ui::Button>& languageButton() const { return languageButton_; }
  // After Save: whether the stored cloud folder is the one the dialog named.
  bool folderNamed() const { return folderNamed_; }

  void loadView() override;
  void viewDidLoad() override;

private:
  void updateState();
  void setLanguage(const std::string& catalogue);

  UserDefaults& defaults_;
  std::function<void(bool)> done_;
  std::optional<std::string> sessionFolder_;
  bool folderNamed_ = false;
  std::shared_ptr<ui::Switch> cloudSwitch_;
  std::shared_ptr<ui::TextField> folderField_;
  std::shared_ptr<ui::Switch> announceSwitch_;
  std::shared_ptr<ui::Button> chooseButton_;
  std::shared_ptr<ui::Button> languageButton_;
  std::string language_;
  std::shared_ptr<ui::Label> status_;
  std::shared_ptr<ui::BarButtonItem> saveButton_;
};

} // namespace klt
