// Screenshots of the application's windows as a user meets them (each tab, the import viewer,
// the settings dialog, a message), and the accessibility walk of each.

#include "app/AppLanguage.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TUsersViewController.h"
#include "tests/app/AppTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace klt::testing {
namespace {

using ui::localized;

// Labels and buttons whose text does not fit the room they were given, or that lie over a
// sibling: what a longer translation shows first.
std::vector<std::string> cutOrOverlapping(QWidget* window) {
  std::vector<std::string> found;
  // Gives an empty string for anything that is neither a label nor a button, so containers and
  // views drop out of both checks below.
  auto text = [](QWidget* w) -> QString {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
  };
  const auto widgets = window->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    // The announcement label is a point on purpose: screen readers read it, nobody looks at it.
    if (!w->isVisibleTo(window) || text(w).isEmpty() || w->width() <= 1) continue;
    const QString t = text(w);
    bool cut = false;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // Font metrics would count the tags of rich text as characters, so such a label is not
      // measured. It can still be named as the overlapped sibling of another widget.
      if (l->textFormat() == Qt::RichText || t.contains('<')) continue;
      // A wrapped label is measured by the height its text needs at the present width, a single
      // line by its advance and the font height. One pixel of excess passes: a line of 101 px in
      // 100 px is accepted, one of 102 px is reported.
      cut = l->wordWrap() ? l->heightForWidth(l->contentsRect().width()) > l->contentsRect().height() + 1
                          : l->fontMetrics().horizontalAdvance(t) > l->contentsRect().width() + 1 ||
                                l->fontMetrics().height() > l->contentsRect().height() + 1;
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // A button's size hint covers its frame and icon as well as its text, so it is held against
      // the whole widget and not against a contents rectangle.
      cut = b->sizeHint().width() > b->width() + 1 || b->sizeHint().height() > b->height() + 1;
    }
    if (cut)
      found.push_back("cut off: " + w->objectName().toStdString() + " \"" + t.toStdString() + "\" in " +
                      std::to_string(w->width()) + " x " + std::to_string(w->height()) + " px");
    if (!w->parentWidget()) continue;
    // geometry() is relative to the parent, so only widgets with the same parent are compared.
    // Skipping other <= w leaves out the widget itself and one order of each pair, so an overlap
    // is listed once.
    for (QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other <= w || !other->isVisibleTo(window) || text(other).isEmpty()) continue;
      if (w->geometry().intersects(other->geometry()))
        found.push_back("overlapping: \"" + t.toStdString() + "\" and \"" + text(other).toStdString() + "\"");
    }
  }
  return found;
}

class AppGalleryTest : public AppFixture {
protected:
  void TearDown() override {
    // The language is set through a static call and outlives the fixture: without the return to
    // "en", a later test would read pseudo texts.
    AppFixture::TearDown();
    ui::Strings::useLanguage("en");
  }
  void visit(const std::string& name) {
    settle();
    auto windows = uit::visibleWindows();
    ASSERT_FALSE(windows.empty());
    // The last visible window counts as the front one, so an open dialog or message is checked
    // instead of the main window. Each step must therefore close what it opened before the next
    // visit.
    QWidget* front = windows.back();
    EXPECT_FALSE(uit::saveScreenshot(front, screenshotDir(), prefix_ + name).empty()) << name;
    const auto problems = uit::accessibilityProblems(front);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
    const auto layout = cutOrOverlapping(front);
    EXPECT_TRUE(layout.empty()) << name << ":\n" << ::testing::PrintToString(layout);
  }
  void gallery(const std::string& prefix);
  std::string prefix_;
};

TEST_F(AppGalleryTest, EveryWindowOfTheApplicationIsNamedAndShot) { gallery(""); }

// Each text 40% longer, accented and behind a right-to-left mark: what a translation does to a
// layout shows here before a translator meets it.
TEST_F(AppGalleryTest, EveryWindowHoldsItsTextsInThePseudoLocale) {
  // Must be in the settings before gallery() launches the application. The tab title checked
  // afterwards proves that the language took effect; otherwise plain English texts could pass
  // unnoticed.
  UserDefaults(settingsPath_).setString("pseudo", kLanguageKey);
  gallery("pseudo-");
  EXPECT_EQ(delegate_->tabController()->tabTitle(0), ui::pseudoLocalized("Active Users"));
}

void AppGalleryTest::gallery(const std::string& prefix) {
  prefix_ = prefix;
  writeUser(docs_ / "ActiveUsers", "11111111-1111-4111-8111-111111111111", "Anna", "Smith");
  writeUser(docs_ / "ActiveUsers", "22222222-2222-4222-8222-222222222222", "Zoe", "Adams");
  writeUser(docs_ / "ArchivedUsers", "33333333-3333-4333-8333-333333333333", "Tom", "Baker");
  auto app = launch();
  app->window()->resize(900, 640);
  visit("app-active-users");
  // The menus, opened from a user's row.
  app->activeUsersController()->tableView().focusRow({0, 0});
  for (const char* name : {"fileMenu", "editMenu", "viewMenu"}) {
    auto* menu = app->menuBar()->widget()->findChild<QMenu*>(name);
    ASSERT_NE(menu, nullptr) << name;
    // popup() returns at once, while exec() would wait for the menu to close and the screenshot
    // would never be reached.
    menu->popup(app->window()->widget()->mapToGlobal(QPoint(8, 24)));
    settle();
    EXPECT_FALSE(uit::saveScreenshot(menu, screenshotDir(), prefix_ + "app-" + name).empty()) << name;
    const auto problems = uit::accessibilityProblems(menu);
    EXPECT_TRUE(problems.empty()) << name << ":\n" << ::testing::PrintToString(problems);
    menu->hide();
    settle();
  }
  app->tabController()->setSelectedIndex(1);
  visit("app-archived-users");
  app->tabController()->setSelectedIndex(2);
  visit("app-brailler");
  app->tabController()->setSelectedIndex(0);

  writeFile(root_ / "Spelling list.txt", "cat\ndog\nbird\nfish\n");
  app->openFiles({(root_ / "Spelling list.txt").string()});
  visit("app-import-viewer");
  // Done on an imported text that was not saved brings up the question shot next; the answer "6.3"
  // then closes the viewer.
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  settle();
  visit("app-close-unsaved");
  ASSERT_TRUE(uit::answerAlert(localized("6.3")));
  settle();

  app->showSettings();
  visit("app-settings");
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  // The byte 0x81 cannot begin a UTF-8 character, so this is not valid UTF-8 despite its .txt
  // name.
  writeFile(docs_ / "Inbox" / "photo.txt", std::string("\x81\x8D\x90\x9D", 4));
  app->openURL(docs_ / "Inbox" / "photo.txt", "test");
  visit("app-unreadable-file");
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

} // namespace
} // namespace klt::testing
