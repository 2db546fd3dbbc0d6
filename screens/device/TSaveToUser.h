#pragma once
// "Save to a user...": the pick screen asks for an active user, and the text becomes a document of
// that user, so a lesson's whiteboard page or chat is kept. The screen that offers it holds this
// object (the pick screen's delegate is weak).

#include "screens/common/TMenuCommands.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"

#include <functional>
#include <memory>
#include <string>

namespace klt {

namespace ui {
class ViewController;
}

class TSaveToUser : public TandemPickUserOrFolderViewControllerDelegate,
                    public std::enable_shared_from_this<TSaveToUser> {
public:
  // The document's name and text are asked for when the user has been picked.
  TSaveToUser(ui::ViewController& presenter, std::function<std::string()> documentName,
              std::function<std::string()> text);

  // "Whiteboard 2026-12-18 09.05": the prefix and the time now, without the colon that some file
  // systems refuse.
  static std::string documentName(const std::string& prefix);

  // The student the brailler is given to: offered first, with another user still a choice.
  void setDefaultUser(std::shared_ptr<TandemUser> user) { defaultUser_ = std::move(user); }

  // Presents the pick screen over the presenter (after asking about the default user, if any).
  void start();

  void userPicked(TandemPickUserOrFolderViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemPickUserOrFolderViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

private:
  void finish(const std::shared_ptr<TandemUser>& user);
  void pick();
  void save(const std::shared_ptr<TandemUser>& user);

  std::weak_ptr<ui::ViewController> presenter_;
  std::function<std::string()> documentName_;
  std::function<std::string()> text_;
  std::shared_ptr<TandemUser> defaultUser_;
};

// The File menu's entry on a screen that offers it: the screen's own saveToUserClicked().
template <class Screen> ui::MenuAction saveToUserCommand(Screen& screen, TMenuCommand command) {
  if (command != TMenuCommand::saveToUser) return {};
  std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.shared_from_this());
  return {{}, [weak] {
            if (auto me = weak.lock()) me->saveToUserClicked();
          }};
}

} // namespace klt
