// A teacher writes a new worksheet and edits it again, in local storage and in the cloud folder:
// every save goes through the storage to the one document, and closing never loses typed text
// without asking.

#include <chrono>
#include <thread>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextView.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"
#include "tests/app/AppTestSupport.h"

namespace klt::testing {
namespace {

using ui::localized;

constexpr const char* kAnna = "11111111-1111-4111-8111-111111111111";

class AppDocumentEditingTest : public AppFixture, public ::testing::WithParamInterface<bool> {
protected:
  bool cloud() const { return GetParam(); }
  fs::path store() const { return cloud() ? cloud_ / "Documents" : docs_; }
  fs::path annaFolder() const { return store() / "ActiveUsers" / kAnna; }

  void SetUp() override {
    AppFixture::SetUp();
    writeUser((cloud() ? cloud_ / "Documents" : docs_) / "ActiveUsers", kAnna, "Anna", "Berg");
    presetSettings(cloud(), cloud(), cloud_);
    launch();
    auto& active = *delegate_->activeUsersController();
    ASSERT_FALSE(active.sortedUsers().empty());
    anna = active.sortedUsers().at(0);
    ASSERT_TRUE(uit::selectRow(active, 0, 0));
    settle();
    browser = std::dynamic_pointer_cast<TandemContainerViewController>(
        active.navigationController()->topViewController());
    ASSERT_NE(browser, nullptr);
  }

  // Virtual time too: the cloud folder's watcher reports on its own timers.
  bool waitFor(const std::function<bool()>& pred) {
    // The cloud folder's watcher reads on a thread of its own, which a loaded machine may run late:
    // past the first 30 virtual seconds, each step also gives it a little real time (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; !pred(); ++i) {
      if (i >= 300) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      drainMainAndGlobal(*loop_);
      uit::processEvents();
      loop_->advance(0.1);
    }
    return pred();
  }

  std::shared_ptr<TTextEditViewController> editor() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(browser->presentedViewController());
    return nav ? std::dynamic_pointer_cast<TTextEditViewController>(nav->topViewController()) : nullptr;
  }
  // The documents in Anna's folder on disk, by file name.
  std::vector<std::string> filesOnDisk() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(annaFolder()))
      if (entry.path().extension() == ".tandem") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void type(TTextEditViewController& viewer, const std::string& text) {
    viewer.textView()->insertText(text);
    settle();
  }
  void closeAndAnswer(TTextEditViewController& viewer, const char* key) {
    ASSERT_TRUE(viewer.navigationItem().leftBarButtonItem()->sendAction());
    settle();
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), localized("6.1"));
    ASSERT_TRUE(uit::answerAlert(localized(key)));
    settle();
  }

  std::shared_ptr<TandemUser> anna;
  std::shared_ptr<TandemContainerViewController> browser;
};

TEST_P(AppDocumentEditingTest, ANewWorksheetIsWrittenSavedAndEditedIntoOneDocument) {
  // New Document asks for the name; nothing is made until the first save.
  browser->showNewDocumentPrompt();
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  ASSERT_TRUE(uit::answerAlert(localized("OK"), {"Worksheet"}));
  settle();
  auto viewer = editor();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->title(), "Worksheet");
  EXPECT_TRUE(viewer->textView()->isEditable());
  EXPECT_TRUE(filesOnDisk().empty());

  // Typed: the title says so; undo and redo walk the text back and forth.
  type(*viewer, "Spell: cat");
  EXPECT_EQ(viewer->title(), ui::localizedFormat("editor.unsavedTitle", {"Worksheet"}));
  EXPECT_TRUE(viewer->hasUnsavedChanges());
  viewer->undoClicked();
  EXPECT_EQ(viewer->textView()->text(), "");
  viewer->redoClicked();
  EXPECT_EQ(viewer->textView()->text(), "Spell: cat");

  // Save (Ctrl+S in the text) makes the document; the mark goes.
  viewer->textView()->becomeFirstResponder();
  ASSERT_TRUE(uit::pressKey(Qt::Key_S, Qt::ControlModifier));
  settle();
  EXPECT_EQ(filesOnDisk(), std::vector<std::string>{"Worksheet.tandem"});
  EXPECT_EQ(readFile(annaFolder() / "Worksheet.tandem"), "Spell: cat");
  EXPECT_EQ(viewer->title(), "Worksheet");
  EXPECT_FALSE(viewer->hasUnsavedChanges());
  ASSERT_FALSE(ui::announcementsForTesting().empty());
  EXPECT_EQ(ui::announcementsForTesting().back(), ui::localizedFormat("editor.saved", {"Worksheet"}));

  // More typing, then closing: "Save and Close" writes the same document again, no second one.
  type(*viewer, ", dog");
  closeAndAnswer(*viewer, "6.2");
  EXPECT_EQ(editor(), nullptr) << "closed after the save";
  EXPECT_EQ(filesOnDisk(), std::vector<std::string>{"Worksheet.tandem"});
  EXPECT_EQ(readFile(annaFolder() / "Worksheet.tandem"), "Spell: cat, dog");

  // The browser lists it (in the cloud once the folder's watcher has seen it); Edit Text opens its
  // text, and closing without saving leaves the file as it was.
  ASSERT_TRUE(waitFor([&] { return anna->files().size() == 1; }));
  browser->editDocument(anna->files().at(0));
  settle();
  viewer = editor();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->textView()->text(), "Spell: cat, dog");
  EXPECT_EQ(viewer->title(), "Worksheet");
  EXPECT_EQ(viewer->textView()->accessibleName(), "Worksheet");
  // Nothing typed: Done closes at once.
  ASSERT_TRUE(viewer->navigationItem().leftBarButtonItem()->sendAction());
  settle();
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_EQ(editor(), nullptr);

  browser->editDocument(anna->files().at(0));
  settle();
  viewer = editor();
  ASSERT_NE(viewer, nullptr);
  type(*viewer, " (draft)");
  closeAndAnswer(*viewer, "Cancel");
  EXPECT_EQ(editor(), viewer) << "Cancel keeps the text on screen";
  closeAndAnswer(*viewer, "6.3");
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(readFile(annaFolder() / "Worksheet.tandem"), "Spell: cat, dog");
}

TEST_P(AppDocumentEditingTest, QuitAsksWhileADocumentHasUnsavedChanges) {
  anna->addFileWithName("Letter", "Dear");
  ASSERT_TRUE(waitFor([&] { return anna->files().size() == 1; }));
  browser->editDocument(anna->files().at(0));
  settle();
  auto viewer = editor();
  ASSERT_NE(viewer, nullptr);
  type(*viewer, " Sam");
  delegate_->quitClicked();
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("quit.unsaved.title"));
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
}

INSTANTIATE_TEST_SUITE_P(Storage, AppDocumentEditingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cloud" : "Local"; });

} // namespace
} // namespace klt::testing
