// A teacher's day in the application, end to end: create a user, add a folder, import a text file
// handed over on the command line, save it into the folder, rename, move, preview and e-mail the
// document, delete document and folder. Once with the pointer (buttons pressed by name), once with
// the keyboard alone (Tab, Enter, Escape, Delete), checking at every window that each control has a
// name and that the keyboard never ends up nowhere.

#include "platform/ui/Strings.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "tests/app/AppTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

namespace klt::testing {
namespace {

using ui::localized;

class AppWalkthroughTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    // xdg-email hands the message to $MAILER; this one writes down what it was given.
    mailLog_ = root_ / "mailer.log";
    const fs::path mailer = root_ / "mailer.sh";
    writeFile(mailer, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + mailLog_.string() + "'\n");
    fs::permissions(mailer, fs::perms::owner_all);
    const char* old = std::getenv("MAILER");
    if (old) oldMailer_ = old;
    ::setenv("MAILER", mailer.c_str(), 1);
    TandemContainerViewController::setPreviewViewer(preview::PreviewViewer::InApp);
    fs::create_directories(root_ / "previews");
    TandemContainerViewController::setPreviewFolder(root_ / "previews");
  }

  void TearDown() override {
    TandemContainerViewController::setPreviewViewer(preview::PreviewViewer::Desktop);
    TandemContainerViewController::setPreviewFolder({});
    if (oldMailer_)
      ::setenv("MAILER", oldMailer_->c_str(), 1);
    else
      ::unsetenv("MAILER");
    AppFixture::TearDown();
  }

  QWidget* front() {
    auto windows = uit::visibleWindows();
    return windows.empty() ? nullptr : windows.back();
  }

  // Every window met on the way is shot for people to look at and walked for nameless controls.
  void look(const std::string& name) {
    settle();
    QWidget* window = front();
    ASSERT_NE(window, nullptr) << name;
    EXPECT_FALSE(uit::saveScreenshot(window, screenshotDir(), shotPrefix_ + name).empty()) << name;
    const auto problems = uit::accessibilityProblems(window);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
  }

  // The keyboard must always be somewhere in the window in front: after a sheet or alert closes,
  // Tab has to go on from the screen beneath, not from nowhere.
  void expectKeyboardInFront(const std::string& step) {
    settle();
    QWidget* window = front();
    ASSERT_NE(window, nullptr) << step;
    EXPECT_EQ(QApplication::activeWindow(), window) << step << ": the window in front is not active";
  }

  std::shared_ptr<TandemUser> onlyUser() {
    auto users = TGlobals::tandemStorage()->activeUsers()->users();
    return users.size() == 1 ? users.front() : nullptr;
  }

  fs::path handOverTextFile() {
    const fs::path file = root_ / "Week 3.txt";
    writeFile(file, "cat dog bird\n");
    delegate_->openFiles({file.string()});
    settle();
    return file;
  }

  bool mailerGot(const std::string& argument) {
    return uit::waitUntil([&] {
      settle();
      return readFile(mailLog_).find(argument) != std::string::npos;
    });
  }

  fs::path mailLog_;
  std::optional<std::string> oldMailer_;
  std::string shotPrefix_;
};

TEST_F(AppWalkthroughTest, ATeacherDoesTheDayWithThePointer) {
  shotPrefix_ = "walk-";
  auto app = launch();
  app->window()->resize(900, 640);
  look("01-empty-users");

  // A user.
  ASSERT_TRUE(uit::selectRow(*app->activeUsersController(), 0, 0));
  look("02-new-user");
  ASSERT_TRUE(uit::typeInto(localized("1.4"), "Anna"));
  ASSERT_TRUE(uit::typeInto(localized("1.6"), "Smith"));
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  auto anna = onlyUser();
  ASSERT_NE(anna, nullptr);

  // Her documents, and a folder.
  ASSERT_TRUE(uit::selectRow(*app->activeUsersController(), 0, 0));
  look("03-browser-empty");
  ASSERT_TRUE(uit::pressButton(localized("Add")));
  ASSERT_TRUE(uit::answerAlert(localized("4.1")));
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Spelling"}));
  settle();
  ASSERT_EQ(anna->foldersCount(), 1u);
  auto spelling = anna->folderAtIndex(0);
  look("04-browser-folder");

  // A text file handed over by `kltandem FILE`, saved into the folder.
  handOverTextFile();
  ASSERT_EQ(app->viewers().size(), 1u);
  look("05-import-viewer");
  ASSERT_TRUE(uit::pressButton(localized("Save")));
  settle();
  auto pick =
      std::dynamic_pointer_cast<ui::NavigationController>(app->viewers().back()->presentedViewController());
  ASSERT_NE(pick, nullptr);
  look("06-save-pick-user");
  ASSERT_TRUE(uit::selectRow(*pick->topViewController(), 0, 0));
  settle();
  look("07-save-pick-folder");
  ASSERT_TRUE(uit::selectRow(*pick->topViewController(), 0, 0)); // the folder Spelling
  settle();
  ASSERT_EQ(spelling->files().size(), 1u);
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  EXPECT_TRUE(app->viewers().empty()) << "a saved text closes without asking";

  // Into the folder: the document's menu, preview and e-mail.
  auto userBrowser = std::dynamic_pointer_cast<TandemContainerViewController>(
      app->activeUsersController()->navigationController()->topViewController());
  ASSERT_NE(userBrowser, nullptr);
  ASSERT_TRUE(uit::selectRow(*userBrowser, 0, 0));
  settle();
  auto folderBrowser = std::dynamic_pointer_cast<TandemContainerViewController>(
      app->activeUsersController()->navigationController()->topViewController());
  ASSERT_NE(folderBrowser, nullptr);
  ASSERT_EQ(folderBrowser->folder(), spelling);
  look("08-folder");
  ASSERT_TRUE(uit::selectRow(*folderBrowser, 0, 0));
  look("09-document-menu");
  ASSERT_TRUE(uit::answerAlert(localized("4.7")));
  settle();
  look("10-preview");
  EXPECT_EQ(readFile(root_ / "previews" / "Week 3.txt"), "\xEF\xBB\xBF"
                                                         "cat dog bird\n");
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  ASSERT_TRUE(uit::selectRow(*folderBrowser, 0, 0));
  ASSERT_TRUE(uit::answerAlert(localized("4.10")));
  // xdg-email passes a mailto: URL, the attachment's path percent-encoded.
  EXPECT_TRUE(mailerGot("attach=")) << readFile(mailLog_);
  EXPECT_NE(readFile(mailLog_).find("Week%203.tandem"), std::string::npos) << readFile(mailLog_);

  // With no mail client taking it, the message is kept in the Documents folder's "Outbox", which
  // a restart does not empty, and the alert says where.
  const char* logger = std::getenv("MAILER");
  const std::string loggingMailer = logger ? logger : "";
  ::setenv("MAILER", "/bin/false", 1);
  ASSERT_TRUE(uit::selectRow(*folderBrowser, 0, 0));
  ASSERT_TRUE(uit::answerAlert(localized("4.10")));
  ASSERT_TRUE(uit::waitUntil([&] {
    settle();
    return uit::currentAlert() != nullptr;
  }));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(docs_ / "Outbox"))
    kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].extension(), ".eml");
  EXPECT_NE(uit::currentAlert()->message().find(kept[0].string()), std::string::npos);
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
  settle();
  ::setenv("MAILER", loggingMailer.c_str(), 1);

  // Rename it, move it up to Anna's top level.
  ASSERT_TRUE(uit::pressButton(localized("Edit")));
  ASSERT_TRUE(uit::selectRow(*folderBrowser, 0, 0));
  look("11-edit-menu");
  ASSERT_TRUE(uit::answerAlert(localized("4.15")));
  settle();
  look("12-rename");
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Week 3 spelling"}));
  settle();
  ASSERT_EQ(spelling->files().size(), 1u);
  EXPECT_EQ(spelling->files().front()->name(), "Week 3 spelling.tandem");
  if (!folderBrowser->isEditing()) {
    ASSERT_TRUE(uit::pressButton(localized("Edit")));
  }
  ASSERT_TRUE(uit::selectRow(*folderBrowser, 0, 0));
  ASSERT_TRUE(uit::answerAlert(localized("4.9")));
  settle();
  auto movePick =
      std::dynamic_pointer_cast<ui::NavigationController>(folderBrowser->presentedViewController());
  ASSERT_NE(movePick, nullptr);
  ASSERT_TRUE(uit::selectRow(*movePick->topViewController(), 0, 0));
  settle();
  look("13-move-pick-folder");
  ASSERT_TRUE(uit::pressButton(localized("4.16")));
  settle();
  EXPECT_TRUE(spelling->files().empty());
  ASSERT_EQ(anna->files().size(), 1u);

  // Back at Anna's: delete the document, then the folder.
  ASSERT_TRUE(uit::pressButton(localized("Back")) || uit::pressKey(Qt::Key_Left, Qt::AltModifier));
  settle();
  look("14-user-after-move");
  ASSERT_TRUE(uit::pressButton(localized("Edit")));
  ASSERT_TRUE(uit::selectRow(*userBrowser, 1, 0));
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  settle();
  look("15-delete-document");
  ASSERT_TRUE(uit::answerAlert(localized("Yes")));
  settle();
  EXPECT_TRUE(anna->files().empty());
  if (!userBrowser->isEditing()) {
    ASSERT_TRUE(uit::pressButton(localized("Edit")));
  }
  ASSERT_TRUE(uit::selectRow(*userBrowser, 0, 0));
  ASSERT_TRUE(uit::answerAlert(localized("Delete")));
  settle();
  ASSERT_TRUE(uit::answerAlert(localized("Yes")));
  settle();
  EXPECT_EQ(anna->foldersCount(), 0u);
  look("16-user-emptied");
}

TEST_F(AppWalkthroughTest, ABlindTeacherDoesTheDayWithTheKeyboardAlone) {
  shotPrefix_ = "keys-";
  auto app = launch();
  app->window()->resize(900, 640);
  auto typeKeys = [](const std::string& text) {
    QWidget* field = QApplication::focusWidget();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QString::fromStdString(text));
    uit::processEvents();
  };

  // A user: the placeholder row opens the dialog, whose first field has the keyboard.
  ASSERT_TRUE(tabToAndPress(localized("2.2")));
  look("01-new-user");
  EXPECT_EQ(uit::focusedName(), localized("1.4"));
  typeKeys("Anna");
  ASSERT_TRUE(tabTo(localized("1.6")));
  typeKeys("Smith");
  uit::pressKey(Qt::Key_Return); // Enter saves the sheet
  settle();
  auto anna = onlyUser();
  ASSERT_NE(anna, nullptr);
  expectKeyboardInFront("after the user dialog");
  // A second user through the Add button, to move a folder to later.
  ASSERT_TRUE(tabToAndPress(localized("Add")));
  typeKeys("Ben");
  uit::pressKey(Qt::Key_Return);
  settle();
  ASSERT_EQ(TGlobals::tandemStorage()->activeUsers()->users().size(), 2u);

  // Her documents, and a folder through the add menu.
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  look("02-browser");
  ASSERT_TRUE(tabToAndPress(localized("Add")));
  look("03-add-menu");
  ASSERT_TRUE(tabToAndPress(localized("4.1")));
  look("04-new-folder");
  typeKeys("Spelling"); // replaces the suggested name, which is selected
  uit::pressKey(Qt::Key_Return);
  settle();
  ASSERT_EQ(anna->foldersCount(), 1u);
  auto spelling = anna->folderAtIndex(0);
  expectKeyboardInFront("after the new-folder prompt");

  // The handed-over file, saved into the folder.
  handOverTextFile();
  ASSERT_EQ(app->viewers().size(), 1u);
  look("05-viewer");
  ASSERT_TRUE(tabToAndPress(localized("Save")));
  look("06-pick-user");
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  look("07-pick-folder");
  ASSERT_TRUE(tabToAndPress("Spelling"));
  ASSERT_EQ(spelling->files().size(), 1u);
  expectKeyboardInFront("after the pick");
  uit::pressKey(Qt::Key_Escape); // saved: the viewer closes without asking
  settle();
  EXPECT_TRUE(app->viewers().empty());
  expectKeyboardInFront("after the viewer");

  // Into the folder; preview and e-mail from the document's menu. A row is read with its size.
  ASSERT_TRUE(tabToAndPress("Spelling"));
  look("08-folder");
  ASSERT_TRUE(tabToAndPress("Week 3 13 B"));
  look("09-document-menu");
  ASSERT_TRUE(tabToAndPress(localized("4.7")));
  look("10-preview");
  EXPECT_EQ(readFile(root_ / "previews" / "Week 3.txt"), "\xEF\xBB\xBF"
                                                         "cat dog bird\n");
  uit::pressKey(Qt::Key_Escape);
  settle();
  expectKeyboardInFront("after the preview");
  ASSERT_TRUE(tabToAndPress("Week 3 13 B"));
  ASSERT_TRUE(tabToAndPress(localized("4.10")));
  EXPECT_TRUE(mailerGot("attach=")) << readFile(mailLog_);
  expectKeyboardInFront("after the e-mail");

  // Rename and move through the edit menu.
  ASSERT_TRUE(tabToAndPress(localized("Edit")));
  ASSERT_TRUE(tabToAndPress("Week 3 13 B"));
  look("11-edit-menu");
  ASSERT_TRUE(tabToAndPress(localized("4.15")));
  uit::pressKey(Qt::Key_A, Qt::ControlModifier);
  typeKeys("Week 3 spelling");
  uit::pressKey(Qt::Key_Return);
  settle();
  ASSERT_EQ(spelling->files().size(), 1u);
  EXPECT_EQ(spelling->files().front()->name(), "Week 3 spelling.tandem");
  expectKeyboardInFront("after the rename");
  // The renamed row goes and comes back, which can end editing: switch it on again if so.
  if (!tabTo(localized("Done"))) {
    ASSERT_TRUE(tabToAndPress(localized("Edit")));
  }
  ASSERT_TRUE(tabToAndPress("Week 3 spelling 13 B"));
  ASSERT_TRUE(tabToAndPress(localized("4.9")));
  ASSERT_TRUE(tabToAndPress("Anna Smith"));
  look("12-move-pick");
  ASSERT_TRUE(tabToAndPress(localized("4.16")));
  EXPECT_TRUE(spelling->files().empty());
  ASSERT_EQ(anna->files().size(), 1u);
  expectKeyboardInFront("after the move");

  // Back at Anna's: the Delete key deletes, each after its question.
  ASSERT_TRUE(tabToAndPress(localized("Back")));
  look("13-user");
  ASSERT_TRUE(tabTo("Week 3 spelling 13 B"));
  uit::pressKey(Qt::Key_Delete);
  settle();
  // The confirming button says what it deletes.
  ASSERT_TRUE(tabToAndPress(localized("Delete") + " Week 3 spelling"));
  look("14-delete-question");
  ASSERT_TRUE(tabToAndPress(localized("Yes")));
  EXPECT_TRUE(anna->files().empty());
  expectKeyboardInFront("after deleting the document");

  // The folder goes to Ben through the edit menu, and is deleted there.
  ASSERT_TRUE(tabToAndPress(localized("Edit")));
  ASSERT_TRUE(tabToAndPress("Spelling"));
  ASSERT_TRUE(tabToAndPress(localized("4.9")));
  look("15-folder-move-pick-user");
  ASSERT_TRUE(tabToAndPress("Ben"));
  EXPECT_EQ(anna->foldersCount(), 0u);
  expectKeyboardInFront("after moving the folder");
  ASSERT_TRUE(tabToAndPress(localized("Back")));
  ASSERT_TRUE(tabToAndPress("Ben"));
  auto benBrowser = std::dynamic_pointer_cast<TandemContainerViewController>(
      app->activeUsersController()->navigationController()->topViewController());
  ASSERT_TRUE(benBrowser && benBrowser->user());
  auto ben = benBrowser->user();
  ASSERT_EQ(ben->foldersCount(), 1u);
  ASSERT_TRUE(tabTo("Spelling"));
  uit::pressKey(Qt::Key_Delete);
  settle();
  ASSERT_TRUE(tabToAndPress(localized("Delete") + " Spelling"));
  ASSERT_TRUE(tabToAndPress(localized("Yes")));
  EXPECT_EQ(ben->foldersCount(), 0u);
  expectKeyboardInFront("after deleting the folder");
  look("16-user-emptied");
}

} // namespace
} // namespace klt::testing
