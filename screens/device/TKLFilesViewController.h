#pragma once
// The brailler's files, with their sizes, as the device last read them. Mode 0 (opened from the
// status screen) views, saves into a user's documents or deletes a file; mode 1 (the file
// browser's fetch) hands the chosen name to its delegate.

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewController.h"
#include "screens/device/KLTransferViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"

#include <memory>
#include <optional>
#include <string>

namespace klt {

class KLBTDevice;
class TKLFilesViewController;
class TTextEditViewController;
class TandemFilesContainer;

class KLFilesViewDelegate {
public:
  virtual ~KLFilesViewDelegate() = default;
  // The chosen file's name, or nothing when the user cancelled.
  virtual void klFilesView(TKLFilesViewController& controller, const std::optional<std::string>& file) = 0;
  virtual void klFilesViewCancelled() {}
};

class TKLFilesViewController : public ui::TableViewController,
                               public KLTransferControllerDelegate,
                               public TandemPickUserOrFolderViewControllerDelegate {
public:
  enum Mode { ModeViewOrDelete = 0, ModeChoose = 1 };

  explicit TKLFilesViewController(ui::TableViewStyle style = ui::TableViewStyle::grouped,
                                  std::shared_ptr<KLBTDevice> device = nullptr);
  ~TKLFilesViewController() override;
  static std::shared_ptr<TKLFilesViewController> initWithStyle(ui::TableViewStyle style,
                                                               std::shared_ptr<KLBTDevice> device = nullptr);

  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  // Held weakly: the opener owns this screen while it is shown.
  std::shared_ptr<KLFilesViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KLFilesViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The bar's refresh button: reads the listing again, a wheel standing in for the rows meanwhile.
  void refreshClicked();
  void filesRefreshed();
  void cancelClicked();
  bool isRefreshing() const { return activityIndicator_ != nullptr; }

  // The file menu's actions, also reachable from the row's context menu and the menu bar.
  void showFileMenu(std::size_t index);
  void viewFile(const std::string& name);
  // Fetch the file, then ask where in a user's documents to keep it.
  void saveFileToUser(const std::string& name);
  // Asks first; the row goes as soon as the device has sent the delete.
  void confirmDeleteFile(const std::string& name);

  // The viewer and transfer screens report here.
  void klTransferControllerTransferFinished(KLTransferViewController& controller) override;
  void klTransferCloseClicked() override;
  void editViewCancelled();
  void userPicked(TandemPickUserOrFolderViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemPickUserOrFolderViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // An empty list says so, rather than showing nothing.
  std::string titleForFooterInSection(ui::TableView& tableView, int section) override;
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  ui::MenuActions contextMenuActionsForRowAtIndexPath(ui::TableView& tableView,
                                                      ui::IndexPath indexPath) override;
  bool handleCancelKey() override;

private:
  std::shared_ptr<TKLFilesViewController> self();
  void deleteFile(const std::string& name);
  void keepFetchedText(const std::shared_ptr<TandemFilesContainer>& destination);

  std::weak_ptr<KLBTDevice> device_;
  int mode_ = ModeViewOrDelete;
  std::weak_ptr<KLFilesViewDelegate> delegate_;
  ui::Image docImage_;
  std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
  std::shared_ptr<TTextEditViewController> textEditViewController_;
  std::shared_ptr<KLTransferViewController> transferViewController_;
  // The file being saved into a user's documents, and its text once fetched.
  std::optional<std::string> fileToSave_;
  std::optional<std::string> fetchedText_;
};

} // namespace klt
