/*
 * The tests here start from a storage holding one user, fill it with folders and documents, and
 * then show a browser on that user or on one of the folders. The fixture's set-up builds on the
 * base fixture's temporary root and main loop, so the base has to run first. Helpers that change
 * the storage or show a screen let queued work finish before they return, so rows can be read
 * straight away. Brailler actions, the mail composer setup, the preview folder and the default
 * file manager are static settings shared by the whole process, and the tear-down resets them
 * before the base takes the window and storage apart.
 */
#pragma once
// Shared by the file browser, pick screen and document menu tests: a storage with users, folders
// and documents, a browser shown in a window, and recorders for the pick results.

#include "platform/ui/Strings.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "tests/screens/documents/ScreensTestSupport.h"

#include <mutex>

namespace klt::testing {

using ui::localized;

// Fails removes and moves of paths whose file name is listed.
class FailingFileManager : public files::FileManager {
public:
  // A listed name fails before anything on disk is touched; other paths go through to the real
  // removal.
  files::FileResult removeItemAtPath(const files::Path& p) override {
    if (fails(failRemove, p))
      return files::makeFileError(std::make_error_code(std::errc::io_error), "remove", p);
    return FileManager::removeItemAtPath(p);
  }
  files::FileResult moveItemAtPath(const files::Path& from, const files::Path& to) override {
    // The source name decides, not the target: with Dog.tandem listed, moving it to Cat.tandem
    // fails, while listing Cat.tandem would not stop that move.
    if (fails(failMove, from))
      return files::makeFileError(std::make_error_code(std::errc::io_error), "move", from);
    return FileManager::moveItemAtPath(from, to);
  }
  // Fill these before file work starts, since the lock that guards reading them is private to this
  // class.
  std::vector<std::string> failRemove, failMove;

private:
  bool fails(const std::vector<std::string>& names, const files::Path& p) {
    std::lock_guard lock(mutex_);
    // The comparison is exact and covers the last path component with its extension, so
    // "Dog.tandem" matches in whatever folder it lies and "Dog" does not.
    for (const auto& n : names)
      if (p.filename() == n) return true;
    return false;
  }
  std::mutex mutex_;
};

// Both screens report into the same two lists, in call order, so a test sees what was picked but
// not which screen reported it. The shared pointers also keep the picked objects alive as long as
// the recorder.
struct PickRecorder : TandemContainerViewControllerDelegate, TandemPickUserOrFolderViewControllerDelegate {
  void userPicked(TandemContainerViewController&, const std::shared_ptr<TandemUser>& u) override {
    users.push_back(u);
  }
  void folderPicked(TandemContainerViewController&, const std::shared_ptr<TandemDataFolder>& f) override {
    folders.push_back(f);
  }
  void userPicked(TandemPickUserOrFolderViewController&, const std::shared_ptr<TandemUser>& u) override {
    users.push_back(u);
  }
  void folderPicked(TandemPickUserOrFolderViewController&,
                    const std::shared_ptr<TandemDataFolder>& f) override {
    folders.push_back(f);
  }
  std::vector<std::shared_ptr<TandemUser>> users;
  std::vector<std::shared_ptr<TandemDataFolder>> folders;
};

class BrowserFixture : public ScreenFixture {
protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    makeStorage(root_ / "Documents");
    // Previews never start a desktop program from a test.
    TandemContainerViewController::setPreviewViewer(preview::PreviewViewer::InApp);
    TandemContainerViewController::setPreviewFolder(root_ / "preview");
    fs::create_directories(root_ / "preview");
    anna = addUser(storage_->activeUsers(), "Anna", "Smith");
  }
  // Plugged-in actions may capture a test's local variables by reference, so they must not outlive
  // that test.
  void TearDown() override {
    TandemContainerViewController::setBraillerActions({});
    TandemContainerViewController::setMailComposerSetup({});
    TandemContainerViewController::setPreviewFolder({});
    files::FileManager::setDefaultManager(nullptr);
    ScreenFixture::TearDown();
  }

  std::shared_ptr<TandemDataFolder> addFolder(const std::shared_ptr<TandemUser>& user,
                                              const std::string& name) {
    auto folder = user->addFolderWithName(name);
    // A folder that could not be made comes back as null, so callers check the result.
    if (folder) folder->setUser(user);
    settle();
    return folder;
  }
  std::shared_ptr<TandemDocument> addDocument(const std::shared_ptr<TandemFilesContainer>& place,
                                              const std::string& name, const std::string& text) {
    auto document = place->addFileWithName(name, text);
    settle();
    return document;
  }
  std::shared_ptr<TandemContainerViewController>
  showBrowser(const std::shared_ptr<TandemFilesContainer>& place, int mode = 0) {
    auto vc = TandemContainerViewController::initWithContainer(place, mode);
    // Kept so that a test can push further screens on top of this browser.
    nav = showInWindow(vc);
    return vc;
  }
  // Reads the cells from top to bottom, so the result also proves the sort order. A user's
  // documents are in section 1, below the folders in section 0; a folder's own browser lists its
  // documents in section 0.
  static std::vector<std::string> rowTexts(TandemContainerViewController& vc, int section) {
    std::vector<std::string> texts;
    for (int r = 0; r < vc.tableView().numberOfRowsInSection(section); ++r)
      texts.push_back(vc.tableView().cellForRowAtIndexPath({section, r})->text());
    return texts;
  }
  static std::vector<std::string> buttonTitles(const ui::AlertController& alert) {
    std::vector<std::string> titles;
    for (int i = 0; i < alert.numberOfButtons(); ++i)
      titles.push_back(alert.buttonTitleAtIndex(i));
    return titles;
  }
  // Editing mode, then the row: the edit menu.
  void openEditMenu(TandemContainerViewController& vc, int section, int row) {
    // The button is pressed only outside editing mode, so the helper also works on a browser that
    // is already being edited. A failed ASSERT here ends this helper, not the test that called it.
    if (!vc.isEditing()) {
      ASSERT_TRUE(uit::pressButton(localized("Edit")));
    }
    settle();
    ASSERT_TRUE(uit::selectRow(vc, section, row));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
    ASSERT_EQ(uit::currentAlert()->title(), localized("4.3"));
  }
  // Null means either that nothing is presented or that some other screen is.
  std::shared_ptr<TandemPickUserOrFolderViewController> presentedPick(TandemContainerViewController& vc) {
    return std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(vc.presentedViewController());
  }

  std::shared_ptr<TandemUser> anna;
  std::shared_ptr<ui::NavigationController> nav;
};

} // namespace klt::testing
