// Where the keyboard is after each thing a teacher does on the users screen and in a user's
// documents: on the row or control the action came from, never nowhere.

#include "platform/ui/Strings.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "tests/screens/documents/BrowserTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>

namespace klt::testing {
namespace {

using ui::localized;

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct FocusCase {
  const char* name;
  // Acts on the screen; returns the name of the control or row that should have the keyboard.
  std::function<std::string(class FocusReturnTest&)> act;
};

// The cases are lambdas outside the class, so the members they use are made public here, including
// two that the base keeps protected.
class FocusReturnTest : public BrowserFixture, public ::testing::WithParamInterface<FocusCase> {
public:
  using BrowserFixture::addDocument;
  using BrowserFixture::anna;

  void SetUp() override {
    BrowserFixture::SetUp();
    // With Anna Smith from the base fixture, sorting by last name gives Adler, Smith, Young: row 1
    // is Anna, with a neighbour on either side.
    addUser(storage_->activeUsers(), "Ben", "Adler");
    addUser(storage_->activeUsers(), "Carl", "Young");
    users = TUsersViewController::initWithStyle(ui::TableViewStyle::grouped, storage_->activeUsers());
    usersNav = showInWindow(users);
  }

  // What a screen reader says for a user's row (rows sort by last name: Ben, Anna, Carl).
  std::string rowName(int row) {
    auto* list = static_cast<QAbstractItemView*>(users->tableView().listWidget());
    // The row is found by the centre of its rectangle, as a point on the screen would be. If no
    // item lies there, the index is invalid and the result is an empty string.
    const QRect r = users->tableView().visualRectForRow({0, row});
    return list->indexAt(r.center()).data(Qt::AccessibleTextRole).toString().toStdString();
  }
  void focusRow(int row) {
    ASSERT_TRUE(users->tableView().focusRow({0, row}));
    settle();
  }
  void key(int k, int modifiers = 0) {
    // Each key is followed by a settle, so the next key reaches whatever screen, menu or alert
    // this one opened.
    uit::pressKey(k, modifiers);
    settle();
  }
  void answer(const std::string& button, const std::vector<std::string>& fields = {}) {
    ASSERT_TRUE(uit::answerAlert(button, fields));
    settle();
  }

  std::shared_ptr<TUsersViewController> users;
  std::shared_ptr<ui::NavigationController> usersNav;
};

TEST_P(FocusReturnTest, TheKeyboardComesBackToWhereTheActionCameFrom) {
  // The case hands back the expected name instead of checking it, so the checks below are the same
  // for all cases. Because it returns a value, a case cannot use ASSERT and relies on EXPECT.
  const std::string expected = GetParam().act(*this);
  settle();
  EXPECT_EQ(QApplication::activeWindow(), window_->widget()) << "the main window has the keyboard";
  EXPECT_EQ(uit::focusedName(), expected);
}

const FocusCase kCases[] = {
    {"SaveInTheUserDialog",
     [](FocusReturnTest& t) {
       // Read before the dialog opens: saving the same first name must leave the row, and what is
       // said for it, as it was.
       const std::string anna = t.rowName(1);
       t.focusRow(1);
       t.key(Qt::Key_I, Qt::ControlModifier);
       EXPECT_TRUE(uit::typeInto(localized("1.4"), "Anna"));
       EXPECT_TRUE(uit::pressButton(localized("Save")));
       return anna;
     }},
    {"CancelTheUserDialog",
     [](FocusReturnTest& t) {
       t.focusRow(1);
       t.key(Qt::Key_I, Qt::ControlModifier);
       EXPECT_TRUE(uit::pressButton(localized("Cancel")));
       // Nothing was changed, so the name can be read after the dialog has closed.
       return t.rowName(1);
     }},
    {"EscapeInTheUserDialog",
     [](FocusReturnTest& t) {
       t.focusRow(2);
       t.key(Qt::Key_I, Qt::ControlModifier);
       t.key(Qt::Key_Escape);
       return t.rowName(2);
     }},
    {"MoveToArchived",
     [](FocusReturnTest& t) {
       // Carl's name is taken while he is still in row 2. Once Anna is archived he moves up to row
       // 1, and the keyboard is expected on the row that took her place.
       const std::string carl = t.rowName(2);
       EXPECT_TRUE(uit::pressButton(localized("Edit")));
       t.focusRow(1);
       t.key(Qt::Key_Return);
       t.answer(localized("2.6"));
       return carl;
     }},
    {"TheEditMenuEscaped",
     [](FocusReturnTest& t) {
       EXPECT_TRUE(uit::pressButton(localized("Edit")));
       t.focusRow(1);
       t.key(Qt::Key_Return);
       // Shows that the menu really opened; without it, the case could pass with Return doing
       // nothing.
       EXPECT_NE(uit::currentAlert(), nullptr);
       t.key(Qt::Key_Escape);
       EXPECT_EQ(uit::currentAlert(), nullptr);
       return t.rowName(1);
     }},
    {"DeleteConfirmed",
     [](FocusReturnTest& t) {
       // As with archiving, the row after the deleted one is expected to get the keyboard, so its
       // name is read first.
       const std::string carl = t.rowName(2);
       t.focusRow(1);
       t.key(Qt::Key_Delete);
       t.key(Qt::Key_Return);
       t.answer(localized("Delete"));
       return carl;
     }},
    {"DeleteAlertEscaped",
     [](FocusReturnTest& t) {
       t.focusRow(1);
       t.key(Qt::Key_Delete);
       t.key(Qt::Key_Return);
       // The same two keys as in the confirmed delete bring up the alert; Escape then has to leave
       // Anna's row in place with the keyboard on it.
       EXPECT_NE(uit::currentAlert(), nullptr);
       t.key(Qt::Key_Escape);
       return t.rowName(1);
     }},
    {"BackFromAUsersDocuments",
     [](FocusReturnTest& t) {
       t.focusRow(1);
       t.key(Qt::Key_Return);
       // The stack grows to two screens and shrinks back to one, which proves that the keyboard
       // left the list and returned.
       EXPECT_EQ(t.usersNav->viewControllers().size(), 2u);
       t.key(Qt::Key_Left, Qt::AltModifier);
       EXPECT_EQ(t.usersNav->viewControllers().size(), 1u);
       return t.rowName(1);
     }},
    {"RenameADocument",
     [](FocusReturnTest& t) {
       t.addDocument(t.anna, "Essay", "abc");
       t.addDocument(t.anna, "Notes", "n");
       t.focusRow(1);
       t.key(Qt::Key_Return);
       auto browser =
           std::dynamic_pointer_cast<TandemContainerViewController>(t.usersNav->topViewController());
       // This text matches no focused name, so the final comparison fails with a readable reason
       // instead of a null pointer being used.
       if (!browser) return std::string("no browser");
       EXPECT_TRUE(uit::pressButton(localized("Edit")));
       // Essay is row 0 and Notes row 1. The new name, "Spelling notes", still sorts after Essay,
       // so the same index is right after the rename.
       EXPECT_TRUE(browser->tableView().focusRow({1, 1}));
       t.key(Qt::Key_Return);
       t.answer(localized("4.15"));
       t.answer(localized("OK"), {"Spelling notes"});
       auto* list = static_cast<QAbstractItemView*>(browser->tableView().listWidget());
       EXPECT_EQ(QApplication::focusWidget(), list);
       // A document row's spoken name is its text followed by its size; the content "n" is one
       // byte, hence "1 B".
       return browser->tableView().cellForRowAtIndexPath({1, 1})->text() + " 1 B";
     }},
};

// The generator puts each case's own name in the test name instead of a number, so a failure says
// which action lost the keyboard.
INSTANTIATE_TEST_SUITE_P(Actions, FocusReturnTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return info.param.name; });

} // namespace
} // namespace klt::testing
