// The editor's own tools (find, the braille text's spelling, a refused name, a failed save) and a
// read-only text, in which no key presses a button of its sheet.

#include "tests/screens/documents/BrowserTestSupport.h"

#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemPreviewViewController.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

namespace klt::testing {
namespace {

// Keeps the browser as a member because the editor is presented on it; a test that does not need
// an open editor sets it up itself.
class TextEditorTest : public BrowserFixture {
protected:
  // Opens a stored document the way the browser does and digs the editor out of the presented
  // sheet. The result is null if no sheet came up or if it shows another kind of screen, so
  // callers check it first.
  std::shared_ptr<TTextEditViewController> openEditor(const std::string& text) {
    auto document = addDocument(anna, "Lesson", text);
    browser = showBrowser(anna);
    browser->editDocument(document);
    settle();
    auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(browser->presentedViewController());
    return sheet ? std::dynamic_pointer_cast<TTextEditViewController>(sheet->topViewController()) : nullptr;
  }
  std::shared_ptr<TandemContainerViewController> browser;
};

TEST_F(TextEditorTest, FindSelectsEachMatchInTurnAndSaysWhenThereIsNone) {
  auto editor = openEditor("one two One three one");
  ASSERT_NE(editor, nullptr);
  editor->findClicked();
  settle();
  ASSERT_NE(uit::currentAlert(), nullptr);
  ASSERT_TRUE(uit::answerAlert(localized("editor.findNext"), {"one"}));
  settle();
  auto text = editor->textView();
  struct Step {
    bool backwards;
    std::size_t at;
  };
  // Letter case is ignored; the search goes round the end, both ways.
  EXPECT_EQ(text->selectedRange(), (ui::TextRange{0, 3}));
  // The matches start at 0, 8 and 18. Going forwards from 0 gives 8, 18 and then 0 again round the
  // end; going backwards from there gives 18 and then 8.
  for (const Step& s : {Step{false, 8}, Step{false, 18}, Step{false, 0}, Step{true, 18}, Step{true, 8}}) {
    EXPECT_TRUE(editor->findNext(s.backwards));
    EXPECT_EQ(text->selectedRange(), (ui::TextRange{s.at, 3})) << "backwards " << s.backwards;
  }
  EXPECT_EQ(uit::currentAlert(), nullptr);

  editor->setFindText("four");
  EXPECT_FALSE(editor->findNext());
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), ui::localizedFormat("editor.notFound", {"four"}));
  // The last step above ended at 8, and a search that finds nothing must not move or clear that
  // selection.
  EXPECT_EQ(text->selectedRange(), (ui::TextRange{8, 3})) << "the selection stays";
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// The text is made of characters from the Unicode braille patterns block. Replacing it with plain
// letters must turn the help on again, so the choice follows the text shown and is not made once
// at opening.
TEST_F(TextEditorTest, SpellingHelpIsOffForABrailleText) {
  auto editor = openEditor("\u2820\u2801\u281d\u281d\u2801");
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->textView()->isSpellChecking());
  editor->setTextShown("Anna");
  EXPECT_TRUE(editor->textView()->isSpellChecking());
}

TEST_F(TextEditorTest, ARefusedNameIsSaidBeforeAnyTextIsTyped) {
  browser = showBrowser(anna);
  const std::string tooLong(300, 'a');
  // The first entry spells out its type, from which the type of the whole list is deduced; the
  // other two are converted to it.
  for (const auto& [name, why] : {std::pair<std::string, const char*>{"", "browser.nameRefused"},
                                  {"..", "browser.nameRefused"},
                                  {tooLong, "browser.nameTooLong"}}) {
    browser->showNewDocumentPrompt();
    settle();
    ASSERT_TRUE(uit::answerAlert(localized("OK"), {name}));
    settle();
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr) << name;
    EXPECT_EQ(alert->message(), ui::localizedFormat(why, {name}));
    // Nothing is presented after a refusal, so the editor never opened and no typed text could be
    // lost to a bad name.
    EXPECT_EQ(browser->presentedViewController(), nullptr);
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
  }
  EXPECT_TRUE(anna->files().empty());
}

TEST_F(TextEditorTest, AFailedSaveSaysSoAndKeepsTheTextUnsaved) {
  auto editor = openEditor("Dear");
  ASSERT_NE(editor, nullptr);
  // The edit gives the editor something to lose. The failed save must leave it marked as unsaved,
  // both in the flag and in the title.
  editor->textView()->insertText("est");
  // The document's folder is gone: the write cannot land.
  fs::remove_all(anna->url());
  editor->saveClicked();
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("browser.failed"));
  EXPECT_TRUE(editor->hasUnsavedChanges());
  EXPECT_EQ(editor->title(), ui::localizedFormat("editor.unsavedTitle", {"Lesson"}));
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// The title is 30 times 15 characters, 450 in all, which is meant to be far wider than the window.
TEST_F(TextEditorTest, ALongTitleNeitherWidensTheWindowNorPushesSaveOffIt) {
  std::string name;
  for (int i = 0; i < 30; ++i)
    name += "Reading lesson ";
  auto editor = openEditor("text");
  ASSERT_NE(editor, nullptr);
  editor->setTitle(name);
  settle();
  QWidget* window = editor->view().widget()->window();
  ASSERT_NE(window, nullptr);
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_LE(window->width(), screen.width());
  QPushButton* save = editor->navigationItem().rightBarButtonItem()->button();
  ASSERT_NE(save, nullptr);
  // The button's right edge is translated from its own coordinates to the window's. A button 80
  // wide that starts at 700 gives 780, which must not exceed the window's width.
  const QPoint right = save->mapTo(window, QPoint(save->width(), 0));
  EXPECT_LE(right.x(), window->width()) << "Save stays inside the window";
  EXPECT_TRUE(save->isVisible());
}

// The preview is put in a form sheet by hand, so that the keys meet a real sheet with its Done
// button.
TEST_F(TextEditorTest, KeysTypedIntoAReadOnlyTextNeverPressTheSheetsButtons) {
  browser = showBrowser(anna);
  auto preview = std::make_shared<TandemPreviewViewController>("Added by the teacher.", "Note");
  auto sheet = std::make_shared<ui::NavigationController>(preview);
  sheet->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  ASSERT_TRUE(browser->presentViewController(sheet, false));
  settle();
  // The text must have the keyboard focus first, otherwise the keys would not be typed into it and
  // the loop would prove nothing.
  preview->textView()->becomeFirstResponder();
  settle();
  // Done answers Enter in a sheet; typed into the text, Enter and Space stay there.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A}) {
    ASSERT_TRUE(uit::pressKey(key));
    settle();
    // The sheet is checked after each key, so a failure names the key that closed it.
    EXPECT_EQ(browser->presentedViewController(), sheet) << "key " << key;
  }
  // Escape still closes it.
  ASSERT_TRUE(uit::pressKey(Qt::Key_Escape));
  settle();
  EXPECT_EQ(browser->presentedViewController(), nullptr);
}

} // namespace
} // namespace klt::testing
