#pragma once
// Starts the system and keeps it in step with the application's life: the device object, the
// "Inbox" folder, the storage location chosen by "iCloudOn", the window with its tabs, files that
// other applications open in this one, and the switch between local and cloud storage.

#include "app/UserDefaults.h"
#include "convert/DocumentImport.h"
#include "platform/files/FileManager.h"
#include "screens/documents/TTextEditViewDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;
class KLClassroom;
struct TAppContext;
class KLClassroomListController;
class KLDeviceTableViewController;
struct KLDeviceScreenRow;
class TUsersViewController;
class TTextEditViewController;
class TImportViewController;
class TSettingsViewController;
namespace ui {
class MenuBar;
class NavigationController;
class TabBarController;
class ViewController;
class Window;
} // namespace ui

// What the process hands the delegate: folder overrides (--documents, --cloud), the settings
// file, and the user's first preferred language (for the fallback encoding of imports).
struct TAppEnvironment {
  std::optional<files::Path> documents;
  std::optional<files::Path> cloud;
  std::optional<std::string> settingsPath;
  std::string preferredLanguage = "en";
  // The desktop's languages, most preferred first; none speaks English (as the tests run).
  std::vector<std::string> desktopLanguages;
  // The window gets its menu bar (File, Edit, View, Help), which its title follows too.
  bool menuBar = true;
};

class TAppDelegate : public TTextEditViewDelegate, public std::enable_shared_from_this<TAppDelegate> {
public:
  explicit TAppDelegate(TAppEnvironment environment);
  ~TAppDelegate() override;

  // The launch sequence. launchOptions: the files the application was started to open (their
  // copies in "Inbox" follow through openURL); empty for a plain launch. Always true.
  bool didFinishLaunchingWithOptions(const std::vector<files::Path>& launchOptions);
  void startUp();
  void applicationDidBecomeActive();
  void applicationWillResignActive() {}
  void applicationDidEnterBackground() {}
  void applicationWillEnterForeground() {}
  void applicationWillTerminate() {}
  // Another application opens a file (already in "Inbox"). Always true.
  bool openURL(const files::Path& url, const std::string& sourceApplication);

  void importFile(const files::Path& url);
  void moveToiCloud();
  void editViewCancelled() override;

  // Files named on the command line or handed over by a later start: each is copied into
  // "Inbox" and opened. Without files the window comes to the front.
  void openFiles(const std::vector<std::string>& paths, const std::string& sourceApplication = "kltandem");
  // The copy lands under the file's own name, or "name 2.txt" and so on when that is taken.
  std::optional<files::Path> copyIntoInbox(const files::Path& source, bool* tooLarge = nullptr);
  static files::Path inboxURL();

  // The settings dialog (switch "iCloudOn", name the cloud folder).
  void showSettings();
  // After the settings changed: the cloud folder is taken up again and the location followed.
  // folderNamed: the dialog named a cloud folder, which then wins over --cloud.
  void settingsChanged(bool folderNamed = true);
  // File > Import Text File: a chooser whose files open as the command line's do.
  void showImportDialog();
  // Help > About: the application's version.
  void showAbout();
  // Help > Keyboard Shortcuts: every key of the menus, the text editor and the lists, grouped.
  void showKeyboardShortcuts();
  // Help > First Day Guide (F1): the day's steps, in short.
  void showGuide();
  // File > Quit: asks first while a transfer runs (and then stops it cleanly) or while an opened text
  // has not been saved.
  void quitClicked();
  // The main window's close button: quits as quitClicked does; false while a question is asked.
  bool windowMayClose();

  UserDefaults& defaults() { return *defaults_; }
  ui::Window* window() const { return window_.get(); }
  ui::MenuBar* menuBar() const { return menuBar_.get(); }
  const std::shared_ptr<ui::TabBarController>& tabController() const { return tabController_; }
  const std::shared_ptr<TUsersViewController>& activeUsersController() const {
    return activeUsersController_;
  }
  const std::shared_ptr<TUsersViewController>& archivedUsersController() const {
    return archivedUsersController_;
  }
  // The brailler tab's status screen.
  const std::shared_ptr<KLDeviceTableViewController>& deviceController() const { return deviceController_; }
  // The braillers connected at once; the current one is sharedDevice and has the status screen.
  const std::shared_ptr<KLClassroom>& classroom() const { return classroom_; }
  const std::shared_ptr<KLClassroomListController>& classroomList() const { return classroomList_; }
  const std::shared_ptr<TAppContext>& context() const { return context_; }
  // Viewers on screen, the last one on top.
  const std::vector<std::shared_ptr<TTextEditViewController>>& viewers() const { return viewers_; }
  // Messages waiting for the window (shown once start-up has built it).
  std::size_t pendingAlertCount() const { return pendingAlerts_.size(); }

private:
  struct PendingAlert {
    std::string title;
    std::string message;
  };

  // Paths as the log lines list them: "(\n    \"a\",\n    \"b\"\n)".
  static std::string pathsText(const std::vector<files::Path>& paths);
  // Sets the cloud container from --cloud or the settings; nothing when the folder is missing.
  void configureCloudFolder();
  // "Documents" in the cloud folder, made when missing; nothing without a cloud folder.
  static std::optional<files::Path> ubiquitousStorage();
  void createStorage(const std::optional<files::Path>& url);
  // Gives both users screens the storage root's lists, or tells them why there are none.
  void attachUsersScreens();
  void emptyInbox();
  // The viewer of an imported file, over whatever is on screen; the text goes in once it is shown
  // (a converter's text arrives in pieces instead).
  std::shared_ptr<TImportViewController> presentViewer(const std::string& title, const std::string& text);
  void importFinished(const files::Path& url, const convert::ImportResult& result,
                      const std::shared_ptr<TImportViewController>& viewer);
  void closeViewer(const std::shared_ptr<TTextEditViewController>& viewer);
  void showAlert(const std::string& title, const std::string& message);
  void showPendingAlerts();
  void installMenu();
  void updateTitle();
  // The storage moved: no file browser stays on a folder of the old location.
  void popBrowsersToUsers();
  std::shared_ptr<ui::ViewController> topPresenter() const;
  // What the viewers get as their delegate: this object, reached weakly.
  std::shared_ptr<TTextEditViewDelegate> viewerDelegate();
  void reportUsersLeftBehind(std::vector<std::string> names);
  // The brailler tab shows the current brailler's status below the classroom's list.
  void showCurrentBrailler(const std::shared_ptr<KLBTDevice>& device);
  // The status screen's rows of screens: the whiteboard, the chat and the classroom whiteboard.
  std::vector<KLDeviceScreenRow> deviceScreenRows();

  TAppEnvironment env_;
  std::shared_ptr<TAppContext> context_;
  std::unique_ptr<UserDefaults> defaults_;
  std::shared_ptr<KLBTDevice> device_;
  bool quitting_ = false;
  std::vector<std::shared_ptr<KLBTDevice>> braillersForQuit() const;
  void quitWhenSent(std::vector<std::shared_ptr<KLBTDevice>> devices, int waited);
  void quitNow();
  std::vector<files::Path> docsToOpen_; // the one _docToOpenURL, as a queue so none is lost
  std::shared_ptr<ui::TabBarController> tabController_;
  std::shared_ptr<TUsersViewController> activeUsersController_;
  std::shared_ptr<TUsersViewController> archivedUsersController_;
  std::shared_ptr<KLDeviceTableViewController> deviceController_;
  std::shared_ptr<ui::NavigationController> deviceNav_;
  std::shared_ptr<KLClassroom> classroom_;
  std::shared_ptr<KLClassroomListController> classroomList_;
  std::unique_ptr<ui::Window> window_;
  std::unique_ptr<ui::MenuBar> menuBar_;
  // The storage folder the users screens show (nothing while they show none).
  std::optional<files::Path> shownStoreURL_;
  std::vector<std::shared_ptr<TTextEditViewController>> viewers_;
  std::vector<PendingAlert> pendingAlerts_;
  std::shared_ptr<TSettingsViewController> settings_;
  std::shared_ptr<TTextEditViewDelegate> viewerDelegate_;
  bool launched_ = false;       // startUp has run
  bool launchedDevice_ = false; // the brailler's actions were plugged in
};

} // namespace klt
