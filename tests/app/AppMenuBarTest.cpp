// The menu bar and the window title of the running application: each entry runs what the front
// screen's own button, row or sheet runs, is disabled where nothing applies, answers its key, and
// the title says where the user is.

#include "device/KLBluetoothManager.h"
#include "device/KLClassroom.h"
#include "platform/ble/sim/SimRadio.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextView.h"
#include "screens/device/Chat2ViewController.h"
#include "screens/device/ChatViewController.h"
#include "screens/device/KLClassroomBoardViewController.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/TKLFilesViewController.h"
#include "screens/documents/TBraillePreviewViewController.h"
#include "screens/documents/TEditUserDialog.h"
#include "screens/documents/TKeyboardShortcutsViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "screens/documents/TandemPreviewViewController.h"
#include "simulator/VirtualBrailler.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>

namespace klt::testing {
namespace {

using ui::localized;

// The ids under which SetUp writes the two users. In the sorted list Anna comes first and Carlos
// second, and the tests rely on those rows: {0, 0} is Anna and {0, 1} is Carlos.
constexpr const char* kAnna = "11111111-1111-4111-8111-111111111111";
constexpr const char* kCarlos = "22222222-2222-4222-8222-222222222222";

// Holds two active users, a virtual brailler in range and short ways to the front screen, the menu
// entries and the presented dialogs. A test calls start() first, since the helpers below reach
// everything through delegate_, then brings a screen or row to the front and reads or triggers an
// entry.
class AppMenuBarTest : public BraillerAppFixture {
public:
  void SetUp() override {
    // The base class goes first, as the users are written below its docs_ folder. They are on disk
    // before start(), so the application finds them when it launches.
    BraillerAppFixture::SetUp();
    writeUser(docs_ / "ActiveUsers", kAnna, "Anna", "Berg");
    writeUser(docs_ / "ActiveUsers", kCarlos, "Carlos", "Diaz");
    // A virtual brailler in range, for the brailler menu's entries.
    simulator::BraillerSettings s;
    // The serial number turns up again in entry titles, such as "Disconnect Scribe KB000042…", so
    // changing it here means changing those cases too.
    s.serial = "KB000042";
    plugInBrailler(s, "vb-menu");
  }

  void TearDown() override {
    // The one whiteboard page is the process's, not a window's.
    ChatViewController::resetTextViewForTesting();
    BraillerAppFixture::TearDown();
  }

  // The current brailler connected to the virtual one, as the picker would connect it.
  void connectCurrent() { connectToVirtualBrailler(delegate_->classroom()->current()); }
  // Scans until the radio reports a peripheral, then connects the given device to it and waits for
  // the link. The ASSERT lines leave only this function, so after a failure in here the calling
  // test goes on with a device that is not connected.
  void connectToVirtualBrailler(const std::shared_ptr<KLBTDevice>& device) {
    // Keeps the peripheral last reported. The shared pointer holds on to it after the scan has
    // ended and the delegate is taken away.
    struct Found : KLBluetoothManagerDelegate {
      void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& d) override { found = d; }
      std::shared_ptr<KLBTPeripheral> found;
    };
    auto scanner = KLBluetoothManager::defaultManager();
    auto found = std::make_shared<Found>();
    scanner->setDelegate(found);
    scanner->startDeviceScan();
    ASSERT_TRUE(run([&] { return found->found != nullptr; }));
    // Scan and delegate are both ended before connecting, so the shared manager reports nothing
    // more to this local delegate and the next scan starts without it.
    scanner->stopDeviceScan();
    scanner->setDelegate({});
    device->connectAsKLCommWithPeripheral(found->found->peripheral());
    // Being connected is not enough on its own: the wait goes on until the connecting phase is
    // over too, so that a test does not look at the entries halfway through.
    ASSERT_TRUE(run([&] { return device->isConnectedAsKLComm() && !device->isConnectingAsKLComm(); }));
    settle();
  }
  TAppDelegate& shell() { return *delegate_; }
  // Switches to the brailler tab as a side effect, so calling it changes which screen is in front.
  // The other accessors, such as users() and bar(), leave the screen alone.
  KLDeviceTableViewController& braillerTab() {
    delegate_->tabController()->setSelectedIndex(2);
    settle();
    return *delegate_->deviceController();
  }

  // A missing menu bar is reported here, at the launch, before bar() dereferences it.
  std::shared_ptr<TAppDelegate> start() {
    auto app = launch();
    EXPECT_NE(app->menuBar(), nullptr);
    return app;
  }
  ui::MenuBar& bar() { return *delegate_->menuBar(); }
  TUsersViewController& users() { return *delegate_->activeUsersController(); }
  ui::NavigationController& activeStack() { return *users().navigationController(); }
  // The first user in sorted order, looked up afresh at each call. Once Anna has been archived
  // this is Carlos, so a check made after that has to find her another way.
  std::shared_ptr<TandemUser> anna() { return users().sortedUsers().at(0); }

  // The entry as the menu holds it now.
  ui::MenuAction entry(const std::string& menu, const std::string& title) {
    for (auto& e : bar().entries(menu))
      if (e.title == title) return e;
    // An unknown title fails the test but still returns an empty entry, so the caller can finish
    // and the message names what was looked for.
    ADD_FAILURE() << "no entry " << title << " in " << menu;
    return {};
  }
  // Takes a text key or a title, which plain() brings to the form the menu's titles are compared
  // in. The refresh comes first because the entries depend on the focused row and front screen,
  // which have often just changed.
  bool enabled(const std::string& menu, const char* key) {
    bar().refresh();
    return entry(menu, plain(key)).enabled;
  }
  // By position, for an entry whose title the screen may make more precise.
  bool enabledAt(const std::string& menu, std::size_t index) {
    // An index past the end reads as disabled, so a menu shorter than expected shows up as a
    // failed comparison and not as a bad access.
    bar().refresh();
    auto entries = bar().entries(menu);
    return index < entries.size() && entries[index].enabled;
  }
  // Leaves no row under the keyboard, the state in which entries that act on a row have nothing to
  // apply to.
  static void clearFocus() {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  }

  // Opens the first user's documents by choosing the row, as a user would. The result is null if
  // another kind of screen ended up on top, which is why callers check it before going on.
  std::shared_ptr<TandemContainerViewController> openAnna() {
    EXPECT_TRUE(uit::selectRow(users(), 0, 0));
    settle();
    return std::dynamic_pointer_cast<TandemContainerViewController>(activeStack().topViewController());
  }
  // Moves the keyboard to a row without opening it, unlike uit::selectRow(). A row that cannot
  // take the focus fails the test, but the caller still continues.
  void focus(ui::TableViewController& screen, ui::IndexPath path) {
    ASSERT_TRUE(screen.tableView().focusRow(path));
    settle();
  }
  // The whiteboard or the chat in front on the brailler tab, as its status screen's rows open them.
  template <class VC> std::shared_ptr<VC> openOnBraillerTab() {
    // The tab is selected before the push, so the new screen lands on the visible stack and
    // becomes the front one that the menu asks. Without animation it is in place as soon as the
    // events have been handled.
    delegate_->tabController()->setSelectedIndex(2);
    auto screen = std::make_shared<VC>(nullptr);
    delegate_->deviceController()->navigationController()->pushViewController(screen, false);
    settle();
    return screen;
  }
  // Gives null when nothing is presented, when what is presented is not a navigation controller,
  // or when its top screen is of another type, so one null check covers all three. The plain
  // pointer does not keep the screen alive.
  template <class VC> VC* presentedTop(ui::ViewController& presenter) {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presenter.presentedViewController());
    return nav ? dynamic_cast<VC*>(nav->topViewController().get()) : nullptr;
  }
};

// ---------------------------------------------------------------- entries run the screen's own handlers

enum class Place {
  users,
  usersRow,
  browser,
  browserFolderRow,
  browserDocumentRow,
  whiteboard,
  chat,
  braillerTab,       // the brailler tab, its brailler not connected
  braillerConnected, // the brailler tab, its brailler connected
  secondBraillerRow  // the brailler tab, the keyboard on a second brailler's row
};

// One run of the parameterized test: the place to go to, the entry to trigger there and what must
// be seen afterwards. The check also gets the screen that was in front when the entry ran, since a
// dialog is usually presented from it.
struct EntryCase {
  // Becomes part of the GoogleTest test name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  Place place;
  const char* menu;
  const char* entry;
  // What the screen's own button or row shows after it; checked after the entry ran.
  std::function<void(AppMenuBarTest&, ui::ViewController& front)> check;
};

class MenuEntryTest : public AppMenuBarTest, public ::testing::WithParamInterface<EntryCase> {};

// Brings the case's place to the front, triggers the entry through the menu bar and leaves the
// verdict to the case's own check. Folder and document are made for every case, whether or not its
// screen shows them.
TEST_P(MenuEntryTest, RunsTheFrontScreensOwnHandler) {
  const auto& c = GetParam();
  auto app = start();
  // With these two in Anna's documents, the browser has the folder at row {0, 0} and the document
  // at {1, 0}, the rows focused further down.
  auto spelling = anna()->addFolderWithName("Spelling");
  ASSERT_NE(spelling, nullptr);
  anna()->addFileWithName("Essay", "abc");
  settle();
  // The users screen stands for both users places. The other places replace it with their own
  // screen.
  ui::ViewController* front = &users();
  switch (c.place) {
  case Place::users: break;
  case Place::usersRow: focus(users(), {0, 0}); break;
  case Place::whiteboard: front = openOnBraillerTab<ChatViewController>().get(); break;
  case Place::chat: front = openOnBraillerTab<Chat2ViewController>().get(); break;
  case Place::braillerTab: front = &braillerTab(); break;
  case Place::braillerConnected:
    // Connected before the tab comes to the front, so its screen and the menu entries see the link
    // from the start.
    connectCurrent();
    front = &braillerTab();
    break;
  case Place::secondBraillerRow: {
    front = &braillerTab();
    // A new member makes the second brailler, which stays unconnected. The list is refreshed
    // before its row {0, 1} is asked to take the focus, because the row has to exist by then.
    app->classroom()->makeMember();
    app->classroomList()->refresh();
    ASSERT_TRUE(app->classroomList()->tableView()->focusRow({0, 1}));
    settle();
    break;
  }
  // The three browser places share this branch. Plain browser focuses no particular row, and the
  // other two pick the folder or the document.
  default: {
    auto browser = openAnna();
    ASSERT_NE(browser, nullptr);
    front = browser.get();
    if (c.place == Place::browserFolderRow) focus(*browser, {0, 0});
    if (c.place == Place::browserDocumentRow) focus(*browser, {1, 0});
  }
  }
  // trigger() returns false for a disabled entry, so this line also proves that the entry is
  // enabled in the case's place.
  ASSERT_TRUE(bar().trigger(c.menu, plain(c.entry)));
  settle();
  c.check(*this, *front);
}

// The move's pick screen, over the front screen, in the mode the screen's own move asks for.
std::function<void(AppMenuBarTest&, ui::ViewController&)> presentsPick(int mode) {
  // The mode is captured by value because the returned function is stored in the table and runs
  // long after this call has ended.
  return [mode](AppMenuBarTest&, ui::ViewController& front) {
    auto pick =
        std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(front.presentedViewController());
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->mode(), mode);
  };
}

// Entries are held here as keys or titles and turned into menu texts when the test runs. The
// expected texts are looked up inside the lambdas for the same reason: the table is built before
// main(), when no application has chosen a language yet.
const EntryCase kEntryCases[] = {
    {"NewUserOpensTheEmptyUserDialog", Place::users, "fileMenu", "menu.newUser",
     [](AppMenuBarTest& t, ui::ViewController& front) {
       auto* dialog = t.presentedTop<TEditUserDialog>(front);
       ASSERT_NE(dialog, nullptr);
       // A null user is what tells the dialog for a new user from the one that edits an existing
       // user.
       EXPECT_EQ(dialog->user(), nullptr);
     }},
    {"RenameOnAUserOpensTheUserDialogAsTheDetailsButtonDoes", Place::usersRow, "editMenu", "menu.rename",
     [](AppMenuBarTest& t, ui::ViewController& front) {
       auto* dialog = t.presentedTop<TEditUserDialog>(front);
       ASSERT_NE(dialog, nullptr);
       EXPECT_EQ(dialog->user(), t.anna());
     }},
    {"MoveOnAUserArchivesThem", Place::usersRow, "editMenu", "2.6",
     [](AppMenuBarTest& t, ui::ViewController&) {
       // The archived list comes from the storage, since Anna is no longer among the active users.
       // There anna() would now return Carlos.
       auto archived = TGlobals::tandemStorage()->archivedUsers()->users();
       ASSERT_EQ(archived.size(), 1u);
       EXPECT_EQ(archived[0]->firstName(), "Anna");
       EXPECT_EQ(t.users().sortedUsers().size(), 1u);
     }},
    {"DeleteOnAUserAsksAsTheDeleteKeyDoes", Place::usersRow, "editMenu", "menu.delete",
     [](AppMenuBarTest& t, ui::ViewController&) {
       EXPECT_EQ(t.users().tableView().rowAwaitingDeleteConfirmation(), (ui::IndexPath{0, 0}));
       // Both users are still there: the entry has only put the question, and nothing is removed
       // until it is confirmed.
       EXPECT_EQ(t.users().sortedUsers().size(), 2u);
     }},
    {"NewFolderOpensTheAddMenusPrompt", Place::browser, "fileMenu", "menu.newFolder",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("4.13"));
       // The field is already filled with a default name, so the prompt can be confirmed without
       // typing.
       EXPECT_EQ(alert->textOfField(0), localized("4.14"));
     }},
    {"RenameOnAFolderAsksForItsNewName", Place::browserFolderRow, "editMenu", "menu.rename",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("4.17"));
       // The prompt starts from the folder's present name.
       EXPECT_EQ(alert->textOfField(0), "Spelling");
     }},
    {"RenameOnADocumentAsksForItsNewName", Place::browserDocumentRow, "editMenu", "menu.rename",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->textOfField(0), "Essay");
     }},
    {"MoveOnADocumentAsksForAFolder", Place::browserDocumentRow, "editMenu", "menu.moveTo",
     presentsPick(TandemPickUserOrFolderViewController::ModePickFolder)},
    {"MoveOnAFolderAsksForAUser", Place::browserFolderRow, "editMenu", "menu.moveTo",
     presentsPick(TandemPickUserOrFolderViewController::ModePickUser)},
    {"DeleteOnADocumentAsksAsTheDeleteKeyDoes", Place::browserDocumentRow, "editMenu", "menu.delete",
     [](AppMenuBarTest&, ui::ViewController& front) {
       // The cast holds because each browser place sets front to the TandemContainerViewController
       // that openAnna() returned.
       auto& browser = static_cast<TandemContainerViewController&>(front);
       EXPECT_EQ(browser.tableView().rowAwaitingDeleteConfirmation(), (ui::IndexPath{1, 0}));
     }},
    {"BraillePreviewOnADocumentShowsItsBraille", Place::browserDocumentRow, "fileMenu", "menu.braillePreview",
     [](AppMenuBarTest& t, ui::ViewController& front) {
       auto* preview = t.presentedTop<TBraillePreviewViewController>(front);
       ASSERT_NE(preview, nullptr);
       EXPECT_EQ(preview->title(), "Braille Preview: Essay");
       // The document holds "abc", and ⠁⠃⠉ are those three letters in braille, after two blank
       // cells on the first line. The view's whole text is printed on failure, as the cells are
       // hard to compare from a bare true or false.
       EXPECT_TRUE(preview->brailleView()->text().starts_with("⠀⠀⠁⠃⠉\n")) << preview->brailleView()->text();
     }},
    {"SaveToAUserOnTheWhiteboardAsksForTheUser", Place::whiteboard, "fileMenu", "Save to a user…",
     presentsPick(TandemPickUserOrFolderViewController::ModePickUser)},
    {"SaveToAUserInTheChatAsksForTheUser", Place::chat, "fileMenu", "Save to a user…",
     presentsPick(TandemPickUserOrFolderViewController::ModePickUser)},
    {"SettingsOpensTheSettingsDialog", Place::browser, "fileMenu", "menu.settings",
     [](AppMenuBarTest&, ui::ViewController&) { EXPECT_NE(uit::findControl("settingsView"), nullptr); }},
    {"AddBraillerOpensThePickerAsTheListsRowDoes", Place::braillerTab, "braillerMenu", "menu.addBrailler",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto connect = t.shell().classroomList()->connectViewController();
       ASSERT_NE(connect, nullptr);
       // Two devices: the one the classroom starts with and the member made to receive the pick.
       EXPECT_EQ(t.shell().classroom()->devices().size(), 2u) << "a new member, for the pick";
     }},
    {"MakeCurrentOnABraillerRowMakesItTheCurrentOne", Place::secondBraillerRow, "braillerMenu",
     "menu.makeCurrent",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto room = t.shell().classroom();
       EXPECT_EQ(room->current(), room->devices().at(1));
       // The classroom's current brailler and the globally shared device have to change together,
       // or screens reading one would act on a different brailler from those reading the other.
       EXPECT_EQ(TGlobals::sharedDevice(), room->devices().at(1));
     }},
    {"DisconnectOnABraillerRowTakesItOutOfTheList", Place::secondBraillerRow, "braillerMenu",
     "Disconnect Brailler…",
     [](AppMenuBarTest& t, ui::ViewController&) {
       // Asked first, as the row's menu and the status screen ask.
       ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
       uit::processEvents();
       EXPECT_EQ(t.shell().classroom()->devices().size(), 1u);
       // One brailler's row is left, and after it the list's last row, which adds a brailler.
       EXPECT_EQ(t.shell().classroomList()->tableView()->numberOfRowsInSection(0), 2);
     }},
    {"DisconnectWithoutARowEndsTheCurrentBraillersLink", Place::braillerConnected, "braillerMenu",
     "Disconnect Scribe KB000042…",
     [](AppMenuBarTest& t, ui::ViewController&) {
       ASSERT_TRUE(uit::answerAlert(localized("Disconnect")));
       uit::processEvents();
       auto device = t.shell().classroom()->current();
       // The link ends but the device stays in the classroom, unlike the second brailler in the
       // case before, which leaves the list altogether.
       EXPECT_FALSE(device->isConnectedAsKLComm());
       EXPECT_EQ(t.shell().classroom()->devices().size(), 1u) << "the last one stays, as the current";
     }},
    {"AssignToStudentOffersTheActiveUsers", Place::braillerConnected, "braillerMenu",
     "Assign Scribe KB000042 to a Student…",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("Assign to Student..."));
       // Whether each name is offered is all that counts here; the position of its button is left
       // open.
       EXPECT_GE(alert->indexOfButton("Anna Berg"), 0);
       EXPECT_GE(alert->indexOfButton("Carlos Diaz"), 0);
     }},
    {"SendToBraillersOnADocumentRunsTheDocumentMenusChoice", Place::browserDocumentRow, "braillerMenu",
     "menu.sendToBraillers",
     [](AppMenuBarTest&, ui::ViewController&) {
       // None is connected: what the document menu's own choice says then.
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("Send to Braillers..."));
     }},
    {"EmbossOnBraillersOnADocumentRunsTheDocumentMenusChoice", Place::browserDocumentRow, "braillerMenu",
     "menu.embossOnBraillers",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("Emboss on Braillers..."));
     }},
    {"ClassroomWhiteboardOpensItAsItsButtonDoes", Place::braillerConnected, "braillerMenu",
     "menu.classroomWhiteboard",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto top = t.shell().deviceController()->navigationController()->topViewController();
       auto board = std::dynamic_pointer_cast<KLClassroomBoardViewController>(top);
       ASSERT_NE(board, nullptr);
       // One brailler is connected, so the board has one pane.
       EXPECT_EQ(board->paneCount(), 1u);
       EXPECT_EQ(board->title(), localized("Classroom Whiteboard"));
     }},
    {"NewDocumentOnAUserRowAsksForItsName", Place::usersRow, "fileMenu", "menu.newDocument",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("editor.newTitle"));
     }},
    {"WhiteboardOpensItAsItsButtonDoes", Place::braillerConnected, "braillerMenu", "menu.whiteboard",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto top = t.shell().deviceController()->navigationController()->topViewController();
       EXPECT_NE(std::dynamic_pointer_cast<ChatViewController>(top), nullptr);
     }},
    {"ChatOpensItAsItsButtonDoes", Place::braillerConnected, "braillerMenu", "menu.chat",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto top = t.shell().deviceController()->navigationController()->topViewController();
       EXPECT_NE(std::dynamic_pointer_cast<Chat2ViewController>(top), nullptr);
     }},
    {"ShowFilesListsTheBraillersFiles", Place::braillerConnected, "braillerMenu", "menu.showFiles",
     [](AppMenuBarTest& t, ui::ViewController&) {
       EXPECT_NE(t.presentedTop<TKLFilesViewController>(*t.shell().deviceController()), nullptr);
     }},
    {"KeyboardShortcutsListsTheMenusKeys", Place::users, "helpMenu", "menu.shortcuts",
     [](AppMenuBarTest& t, ui::ViewController&) {
       // The help screens are presented by the tab controller and not by the front screen, so they
       // are looked for there.
       auto* keys = t.presentedTop<TKeyboardShortcutsViewController>(*t.shell().tabController());
       ASSERT_NE(keys, nullptr);
       // Every key of every menu is listed under its menu, and the editor's keys after them.
       std::vector<std::string> listed, inMenus;
       // Each row is flattened to "action = keys", which lets a plain search compare the screen
       // with the menus without regard to grouping.
       for (const auto& group : keys->groups())
         for (const auto& row : group.rows)
           listed.push_back(row.action + " = " + row.keys);
       for (const char* menu : {"fileMenu", "editMenu", "braillerMenu", "viewMenu", "helpMenu"})
         for (const auto& e : t.bar().entries(menu))
           if (!e.shortcut.empty())
             inMenus.push_back(e.title + " = " +
                               QKeySequence(QString::fromStdString(e.shortcut)).toString().toStdString());
       // Runs one way: every menu shortcut must be listed, while the list may hold more, such as
       // the editor's keys. The menu's shortcuts went through QKeySequence first, so both sides
       // spell a key alike.
       for (const auto& key : inMenus)
         EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end()) << key;
       EXPECT_NE(std::find(listed.begin(), listed.end(), localized("editor.save") + " = Ctrl+S"),
                 listed.end());
       EXPECT_EQ(keys->groups().front().title, ui::localizedFormat("help.menuGroup", {"File"}));
     }},
    {"TheGuideOpensOnF1sEntry", Place::users, "helpMenu", "menu.guide",
     [](AppMenuBarTest& t, ui::ViewController&) {
       auto* guide = t.presentedTop<TandemPreviewViewController>(*t.shell().tabController());
       ASSERT_NE(guide, nullptr);
       EXPECT_EQ(guide->title(), localized("help.guideTitle"));
       // rfind() with position 0 can match only at the very start, so 0 means that the guide
       // begins with "Welcome".
       EXPECT_EQ(guide->textView()->text().rfind("Welcome", 0), 0u);
     }},
    {"AboutSaysTheVersion", Place::users, "helpMenu", "menu.about",
     [](AppMenuBarTest&, ui::ViewController&) {
       auto alert = uit::currentAlert();
       ASSERT_NE(alert, nullptr);
       EXPECT_EQ(alert->title(), localized("about.title"));
       EXPECT_NE(alert->message().find(KLT_APP_VERSION), std::string::npos) << alert->message();
     }},
};

// Names each run after its case instead of its number, so a failure tells which entry is meant and
// one case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Entries, MenuEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- disabled where nothing applies

TEST_F(AppMenuBarTest, SaveToAUserIsEnabledOnlyOnTheWhiteboardAndTheChat) {
  auto app = start();
  // Asks anew at each call, with a refresh, so the same question can be put after every move
  // between screens.
  auto save = [&] { return enabled("fileMenu", "Save to a user…"); };
  EXPECT_FALSE(save()) << "the users";
  focus(users(), {0, 0});
  EXPECT_FALSE(save()) << "a user's row";
  ASSERT_NE(openAnna(), nullptr);
  EXPECT_FALSE(save()) << "a user's documents";
  app->tabController()->setSelectedIndex(2);
  settle();
  EXPECT_FALSE(save()) << "the brailler's status";
  auto board = openOnBraillerTab<ChatViewController>();
  EXPECT_TRUE(save()) << "the whiteboard";
  // Leaving the whiteboard has to turn the entry off again. The chat is then opened from the
  // status screen, so its result does not lean on the whiteboard's.
  app->deviceController()->navigationController()->popViewControllerAnimated(false);
  settle();
  EXPECT_FALSE(save()) << "back on the status";
  openOnBraillerTab<Chat2ViewController>();
  EXPECT_TRUE(save()) << "the chat";
}

TEST_F(AppMenuBarTest, ExportBrfInTheFileMenuExportsTheDocumentRow) {
  start();
  anna()->addFileWithName("Essay", "abc");
  settle();
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  focus(*browser, {1, 0});
  const fs::path out = root_ / "Essay.brf";
  // The answer has to be ready before the entry is triggered, because the export asks for a file
  // name as part of the trigger and no one is there to type it.
  ui::SaveFileDialog::setNextAnswer(out.string());
  ASSERT_TRUE(bar().trigger("fileMenu", plain("menu.exportBrf")));
  settle();
  // The optional is asserted before it is dereferenced. If the dialog was never asked, the test
  // ends here with that as the reason.
  ASSERT_TRUE(ui::SaveFileDialog::lastAnsweredRequest().has_value());
  EXPECT_EQ(ui::SaveFileDialog::lastAnsweredRequest()->extension, "brf");
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(AppMenuBarTest, ADisabledEntrySaysWhyInItsTip) {
  start();
  // On a user's row none of the four entries below applies: there is no document, no connected
  // brailler and no open user's documents.
  focus(users(), {0, 0});
  bar().refresh();
  struct Case {
    const char* menu;
    const char* entry;
    const char* why;
  };
  for (const Case& c : {Case{"editMenu", "menu.sendToBrailler", "menu.why.document"},
                        Case{"fileMenu", "menu.braillePreview", "menu.why.document"},
                        Case{"braillerMenu", "menu.whiteboard", "menu.why.brailler"},
                        Case{"fileMenu", "menu.newFolder", "menu.why.user"}}) {
    SCOPED_TRACE(c.entry);
    auto e = entry(c.menu, plain(c.entry));
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.disabledReason, localized(c.why));
    // As the menu draws it: the tip of its entry.
    auto* menu = bar().widget()->findChild<QMenu*>(QString::fromStdString(c.menu));
    ASSERT_NE(menu, nullptr);
    bool found = false;
    // Qt keeps the mnemonic's '&' in an action's text, so it is taken out before the text is
    // compared with the plain title.
    for (QAction* a : menu->actions())
      if (a->text().remove('&').toStdString() == plain(c.entry)) {
        found = true;
        EXPECT_EQ(a->toolTip().toStdString(), localized(c.why));
      }
    // Without this a title that matches no action would skip the tooltip check in silence and the
    // test would pass.
    EXPECT_TRUE(found);
  }
  // An entry that applies has no such tip.
  EXPECT_TRUE(entry("fileMenu", plain("menu.newDocument")).enabled);
}

TEST_F(AppMenuBarTest, BraillePreviewIsEnabledOnlyOnADocumentsRow) {
  start();
  auto spelling = anna()->addFolderWithName("Spelling");
  ASSERT_NE(spelling, nullptr);
  anna()->addFileWithName("Essay", "abc");
  settle();
  auto preview = [&] { return enabled("fileMenu", "menu.braillePreview"); };
  focus(users(), {0, 0});
  EXPECT_FALSE(preview()) << "a user's row";
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  // The screen may have put the keyboard on a row when it opened, so the focus is cleared to get a
  // true "no row" state.
  clearFocus();
  settle();
  EXPECT_FALSE(preview()) << "no row";
  focus(*browser, {0, 0});
  EXPECT_FALSE(preview()) << "a folder's row";
  focus(*browser, {1, 0});
  EXPECT_TRUE(preview()) << "a document's row";
}

// Walks through the screens, notes five entries at each stop and compares the whole record at the
// end, so one wrong stop does not hide the later ones.
TEST_F(AppMenuBarTest, EntriesAreEnabledExactlyWhereTheFrontScreenHasSomethingTheyApplyTo) {
  auto app = start();
  auto spelling = anna()->addFolderWithName("Spelling");
  ASSERT_NE(spelling, nullptr);
  spelling->setUser(anna());
  spelling->addFileWithName("Words", "cat");
  settle();
  struct Row {
    std::string where;
    bool newUser, newFolder, rename, remove, move;
  };
  std::vector<Row> seen;
  // Reads the state at the moment of the call, so it comes after the focus has moved and the
  // events have been handled. The labels must match those in the expected table, in the same
  // order.
  auto note = [&](const std::string& where) {
    seen.push_back({where, enabled("fileMenu", "menu.newUser"), enabled("fileMenu", "menu.newFolder"),
                    enabled("editMenu", "menu.rename"), enabled("editMenu", "menu.delete"),
                    enabledAt("editMenu", 2)});
  };
  clearFocus();
  settle();
  note("users, no row");
  focus(users(), {0, 0});
  note("users, a user's row");
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  browser->tableView().focusRow({0, 0});
  settle();
  note("user's documents, a folder's row");
  // Choosing the row opens the folder, where focusing it just before only moved the keyboard.
  ASSERT_TRUE(uit::selectRow(*browser, 0, 0));
  settle();
  auto folderScreen =
      std::dynamic_pointer_cast<TandemContainerViewController>(activeStack().topViewController());
  // The folder gets a screen of its own. If the top were still the user's documents, the next two
  // notes would describe the wrong place.
  ASSERT_NE(folderScreen, browser);
  clearFocus();
  settle();
  note("folder, no row");
  focus(*folderScreen, {0, 0});
  note("folder, a document's row");
  // Back to the root before the tab changes, so the active users' stack is not left inside a
  // folder.
  activeStack().popToRootViewControllerAnimated(false);
  app->tabController()->setSelectedIndex(1);
  clearFocus();
  settle();
  note("archived users (empty)");
  // The result of focusRow() is not checked: whether or not the placeholder can take the focus,
  // the entries must stay off.
  app->archivedUsersController()->tableView().focusRow({0, 0});
  settle();
  note("archived users, the placeholder row");

  // A new folder is possible at the top of a user's documents but not inside a folder, as the
  // third and fourth rows show. New user belongs to the active users' screen and does not depend
  // on a row there.
  const std::vector<Row> expected{
      {"users, no row", true, false, false, false, false},
      {"users, a user's row", true, false, true, true, true},
      {"user's documents, a folder's row", false, true, true, true, true},
      {"folder, no row", false, false, false, false, false},
      {"folder, a document's row", false, false, true, true, true},
      {"archived users (empty)", false, false, false, false, false},
      {"archived users, the placeholder row", false, false, false, false, false},
  };
  // Asserted before the loop, which uses one index for both lists.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].where);
    EXPECT_EQ(seen[i].newUser, expected[i].newUser);
    EXPECT_EQ(seen[i].newFolder, expected[i].newFolder);
    EXPECT_EQ(seen[i].rename, expected[i].rename);
    EXPECT_EQ(seen[i].remove, expected[i].remove);
    EXPECT_EQ(seen[i].move, expected[i].move);
  }
  // A disabled entry cannot be chosen.
  EXPECT_FALSE(bar().trigger("fileMenu", plain("menu.newUser")));
  // The archived users are still in front here, where New user is off, so triggering it must open
  // nothing anywhere in the window.
  EXPECT_EQ(app->tabController()->presentedViewController(), nullptr);
}

// Notes seven entries at each stop as a list of flags. The entries are read by position, so
// inserting one into the Brailler menu means adjusting the numbers below.
TEST_F(AppMenuBarTest, TheClassroomEntriesAreEnabledExactlyWhereTheyApply) {
  auto app = start();
  anna()->addFileWithName("Essay", "abc");
  settle();
  // By position in the Brailler menu: the screen names some after the brailler they act on.
  enum { add = 6, current = 7, disconnect = 8, assign = 10, send = 12, emboss = 13, board = 15 };
  struct Row {
    std::string where;
    std::vector<bool> on; // add, current, disconnect, assign, send, emboss, board
  };
  std::vector<Row> seen;
  auto note = [&](const std::string& where) {
    std::vector<bool> on;
    // The order here is the order of the flags in the expected table, so a change in one needs the
    // same change in the other.
    for (int i : {add, current, disconnect, assign, send, emboss, board})
      on.push_back(enabledAt("braillerMenu", static_cast<std::size_t>(i)));
    seen.push_back({where, on});
  };
  focus(users(), {0, 0});
  note("users, a user's row");
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  focus(*browser, {1, 0});
  note("a document's row");
  clearFocus();
  settle();
  note("a user's documents, no row");
  braillerTab();
  clearFocus();
  settle();
  note("brailler tab, its one brailler not connected");
  connectCurrent();
  clearFocus();
  settle();
  note("brailler tab, connected");
  // Added after the first brailler is connected, so the list now has a connected current member at
  // row 0 and an unconnected one at row 1.
  app->classroom()->makeMember();
  app->classroomList()->refresh();
  ASSERT_TRUE(app->classroomList()->tableView()->focusRow({0, 1}));
  settle();
  note("brailler tab, a second brailler's row");
  ASSERT_TRUE(app->classroomList()->tableView()->focusRow({0, 0}));
  settle();
  note("brailler tab, the current brailler's row");

  // On the second brailler's row, {true, true, true, false, false, false, true} reads: it can be
  // added to, made current and disconnected, but not assigned. The whiteboard stays on thanks to
  // the first brailler, which is still connected. On the current brailler's own row, making it
  // current is off and assigning is on.
  const std::vector<Row> expected{
      {"users, a user's row", {false, false, false, false, false, false, false}},
      {"a document's row", {false, false, false, false, true, true, false}},
      {"a user's documents, no row", {false, false, false, false, false, false, false}},
      {"brailler tab, its one brailler not connected", {true, false, false, false, false, false, false}},
      {"brailler tab, connected", {true, false, true, true, false, false, true}},
      // Not identified yet: no serial number to keep a student by.
      {"brailler tab, a second brailler's row", {true, true, true, false, false, false, true}},
      {"brailler tab, the current brailler's row", {true, false, true, true, false, false, true}},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].where);
    EXPECT_EQ(seen[i].on, expected[i].on);
  }

  // The keys: Ctrl+Shift+K on the brailler tab opens the picker, as the list's last row does.
  ASSERT_TRUE(uit::pressKey(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier));
  settle();
  // The picker belongs to the classroom list, so it is found there and not on the tab's screen.
  EXPECT_NE(app->classroomList()->connectViewController(), nullptr);
}

// The classroom whiteboard shows every connected brailler: its button and its entry are there
// while any member is connected and identified, the current brailler or another.
TEST_F(AppMenuBarTest, TheClassroomWhiteboardIsThereWhileAnyBraillerIsConnected) {
  auto app = start();
  constexpr std::size_t board = 15, boardRow = 2; // its place in the menu, and among the screen rows
  auto& status = braillerTab();
  // First the state with nobody connected, so that the changes after connecting are known to come
  // from the second brailler.
  EXPECT_FALSE(enabledAt("braillerMenu", board));
  EXPECT_FALSE(status.showsChatSection());

  auto second = app->classroom()->makeMember();
  app->classroomList()->refresh();
  connectToVirtualBrailler(second);
  // Adding and connecting a member must not make it the current one, or the checks below would say
  // nothing about a brailler other than the current.
  ASSERT_NE(app->classroom()->current(), second);
  EXPECT_TRUE(enabledAt("braillerMenu", board));
  EXPECT_TRUE(status.showsScreenRow(boardRow));
  EXPECT_FALSE(status.showsScreenRow(0)) << "the current brailler's whiteboard waits for it";
  EXPECT_FALSE(status.showsScreenRow(1));
  // One row, although there are three kinds of screen row: the two that need the current brailler
  // are left out, and the classroom whiteboard moves up to row 0.
  ASSERT_EQ(status.tableView().numberOfRowsInSection(0), 1);
  // The cell must also have content, since a row that is counted but drawn for a hidden kind would
  // come out empty.
  EXPECT_NE(status.tableView().cellForRowAtIndexPath({0, 0})->contentView().subviews().size(), 0u);
  ASSERT_TRUE(bar().trigger("braillerMenu", plain("menu.classroomWhiteboard")));
  settle();
  auto shown = std::dynamic_pointer_cast<KLClassroomBoardViewController>(
      status.navigationController()->topViewController());
  ASSERT_NE(shown, nullptr);
  // Two members but one pane, as the board shows the connected brailler alone.
  EXPECT_EQ(shown->paneCount(), 1u);
  status.navigationController()->popViewControllerAnimated(false);
  settle();

  second->disconnectAsKLComm();
  // The link ends some time after the request, so the test waits for it before it expects the
  // entry to go.
  ASSERT_TRUE(run([&] { return !second->isConnectedAsKLComm(); }));
  settle();
  EXPECT_FALSE(enabledAt("braillerMenu", board));
  EXPECT_FALSE(status.showsChatSection());
  // The section with the screen rows disappears altogether instead of staying behind empty.
  EXPECT_EQ(status.tableView().numberOfSections(), 2);
}

TEST_F(AppMenuBarTest, WithoutAListNoUserCanBeMade) {
  // Both flags are set before the launch, because start() is where the storage is opened and the
  // users list would be made.
  UserDefaults(settingsPath_).setBool(true, kICloudOnKey);
  UserDefaults(settingsPath_).setBool(true, kPrevICloudOnKey);
  start(); // cloud storage on, no cloud folder named
  // No list means a null pointer and not an empty one, so the menu has to cope with that when it
  // works out its entries.
  ASSERT_EQ(users().tandemUsers(), nullptr);
  EXPECT_FALSE(enabled("fileMenu", "menu.newUser"));
  // The rest of the shell still works.
  EXPECT_TRUE(enabled("fileMenu", "menu.settings"));
  EXPECT_TRUE(enabled("fileMenu", "menu.import"));
}

TEST_F(AppMenuBarTest, TheArrowKeysStopOnDisabledEntriesSoTheyAreHeard) {
  start();
  // With no row focused Rename is disabled, which is what this test needs from the menu's first
  // entry.
  clearFocus();
  settle();
  auto* edit = bar().widget()->findChild<QMenu*>("editMenu");
  ASSERT_NE(edit, nullptr);
  // popup() returns at once, where exec() would hold the test until the menu was closed.
  edit->popup(QPoint(0, 0));
  settle();
  QTest::keyClick(edit, Qt::Key_Down);
  settle();
  ASSERT_NE(edit->activeAction(), nullptr);
  EXPECT_EQ(edit->activeAction()->text().toStdString(), localized("menu.rename"));
  // The active entry and its disabled state are checked together: moving onto it is what lets a
  // screen reader speak it.
  EXPECT_FALSE(edit->activeAction()->isEnabled());
  // Enter on it does nothing.
  QTest::keyClick(edit, Qt::Key_Return);
  settle();
  // Neither an alert nor a dialog may have come from Enter, which on an enabled Rename would have
  // opened one of them.
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_EQ(users().presentedViewController(), nullptr);
  // Closed by hand, so an open popup does not keep the keyboard while the fixture is taken down.
  edit->hide();
}

// ---------------------------------------------------------------- keys

// F10 enters the menus; Alt pressed and released alone leaves the keyboard on the row, as after
// Alt+Left, whose Alt is let go last.
TEST_F(AppMenuBarTest, F10OpensTheFileMenuAndAltAloneLeavesTheKeyboardOnTheRow) {
  start();
  focus(users(), {0, 1});
  // The row's spoken name is kept for the end of the test, to show that the same row has the
  // keyboard and not merely the same list.
  const std::string row = uit::focusedName();
  ASSERT_FALSE(row.empty());
  ASSERT_TRUE(uit::pressKey(Qt::Key_F10));
  settle();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName().toStdString(), "fileMenu");
  // Two presses: the first closes the File menu, the second leaves the menu bar itself, which Qt
  // keeps active after its popup closes.
  ASSERT_TRUE(uit::pressKey(Qt::Key_Escape));
  ASSERT_TRUE(uit::pressKey(Qt::Key_Escape));
  settle();
  focus(users(), {0, 1});
  QWidget* list = QApplication::focusWidget();
  ASSERT_NE(list, nullptr);
  // Press and release are sent with nothing between them, which is the case that would otherwise
  // move the keyboard to the menu bar.
  QTest::keyPress(list, Qt::Key_Alt);
  QTest::keyRelease(list, Qt::Key_Alt);
  settle();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(uit::focusedName(), row);
}

TEST_F(AppMenuBarTest, ShortcutsRunTheEntryForWhereTheKeyboardIs) {
  start();
  anna()->addFolderWithName("Spelling");
  settle();
  // Ctrl+Shift+U on the users screen: the new-user dialog.
  focus(users(), {0, 1});
  ASSERT_TRUE(uit::pressKey(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier));
  settle();
  auto* dialog = presentedTop<TEditUserDialog>(users());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->user(), nullptr);
  // The dialog has to be gone before the next key, or F2 would go to it and not to the users
  // screen.
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  // F2 on Carlos's row: his names in the user dialog.
  focus(users(), {0, 1});
  ASSERT_TRUE(uit::pressKey(Qt::Key_F2));
  settle();
  dialog = presentedTop<TEditUserDialog>(users());
  ASSERT_NE(dialog, nullptr);
  // Row {0, 1} is the second user in sorted order, so the dialog must have taken the focused row
  // and not the first one.
  EXPECT_EQ(dialog->user(), users().sortedUsers().at(1));
  ASSERT_TRUE(uit::pressButton(localized("Cancel")));
  settle();

  // Ctrl+N in a user's documents asks for a new document's name; Ctrl+Shift+N for a folder's.
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  focus(*browser, {0, 0});
  ASSERT_TRUE(uit::pressKey(Qt::Key_N, Qt::ControlModifier));
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("editor.newTitle"));
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  // The cancelled prompt must be fully dismissed; the next one is presented from the same screen.
  EXPECT_EQ(browser->presentedViewController(), nullptr);
  // The keyboard goes back to the row explicitly, since the prompt had it in between.
  focus(*browser, {0, 0});
  ASSERT_TRUE(uit::pressKey(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier));
  settle();
  alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("4.13"));
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();

  // F2 on the folder row renames the folder, though the entry was off until the key came.
  clearFocus();
  settle();
  // Makes sure that the entry really is off and was refreshed in that state. No refresh is asked
  // for after the row gets the focus, so the key itself has to bring the entry up to date.
  ASSERT_FALSE(enabled("editMenu", "menu.rename"));
  focus(*browser, {0, 0});
  ASSERT_TRUE(uit::pressKey(Qt::Key_F2));
  settle();
  alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("4.17"));
  EXPECT_EQ(alert->textOfField(0), "Spelling");
}

TEST_F(AppMenuBarTest, TheDeleteKeyStaysWithTheTableAndTheEntryDoesWhatItDoes) {
  start();
  // The key on the row...
  focus(users(), {0, 1});
  ASSERT_TRUE(uit::pressKey(Qt::Key_Delete));
  settle();
  // Kept as the yardstick for the menu entry further down, which has to leave the same row
  // waiting.
  const auto byKey = users().tableView().rowAwaitingDeleteConfirmation();
  ASSERT_TRUE(byKey.has_value());
  // The question raised by the key is withdrawn first. Otherwise the later comparison would hold
  // even if the entry did nothing.
  users().tableView().cancelDeleteConfirmation();
  settle();
  // ...and the entry, for the same row, end in the same place.
  focus(users(), {0, 1});
  ASSERT_TRUE(bar().trigger("editMenu", plain("menu.delete")));
  settle();
  EXPECT_EQ(users().tableView().rowAwaitingDeleteConfirmation(), byKey);
  const auto shown = entry("editMenu", plain("menu.delete"));
  EXPECT_EQ(shown.shortcut, "Delete");
  // The menu shows the key without claiming it, so pressing Delete still reaches the table, as in
  // the first half of this test.
  EXPECT_TRUE(shown.shortcutShownOnly);
}

// ---------------------------------------------------------------- View and the title

TEST_F(AppMenuBarTest, ViewListsEveryTabIncludingOneAddedLaterAndSwitchesToIt) {
  auto app = start();
  // Marks the selected tab with " *", so one comparison covers the titles, their order and which
  // one is checked. An entry without a checked state counts as unchecked.
  auto titles = [&] {
    std::vector<std::string> t;
    bar().refresh();
    for (auto& e : bar().entries("viewMenu"))
      t.push_back(e.title + (e.checked.value_or(false) ? " *" : ""));
    return t;
  };
  const std::string brailler = localized("Kelbourne");
  // The tabs.
  EXPECT_EQ(titles(), (std::vector<std::string>{localized("2.8") + " *", localized("2.9"), brailler}));
  ASSERT_TRUE(bar().trigger("viewMenu", localized("2.9")));
  settle();
  EXPECT_EQ(app->tabController()->selectedIndex(), 1);

  // A tab added later is listed too.
  auto tabs = app->tabController()->viewControllers();
  // The list is copied, extended and set again as a whole, which is how a tab joins while the
  // application is running.
  auto fourth = std::make_shared<ui::ViewController>();
  fourth->setTitle("Classroom");
  tabs.push_back(std::make_shared<ui::NavigationController>(fourth));
  app->tabController()->setViewControllers(tabs);
  settle();
  // The mark is on the first tab again although the second was selected before: setting the
  // controllers anew starts from the first.
  EXPECT_EQ(titles(),
            (std::vector<std::string>{localized("2.8") + " *", localized("2.9"), brailler, "Classroom"}));
  ASSERT_TRUE(bar().trigger("viewMenu", "Classroom"));
  settle();
  EXPECT_EQ(app->tabController()->selectedIndex(), 3);
  // Index 3 is the fourth tab, and its key counts from one, so the late tab gets Ctrl+4 without
  // being known beforehand.
  EXPECT_EQ(bar().entries("viewMenu")[3].shortcut, "Ctrl+4");
  EXPECT_EQ(app->window()->widget()->windowTitle().toStdString(), "Classroom - KLTandem");
}

TEST_F(AppMenuBarTest, TheTitleSaysWhereTheUserIsThroughNavigation) {
  auto app = start();
  auto spelling = anna()->addFolderWithName("Spelling");
  ASSERT_NE(spelling, nullptr);
  settle();
  // Settles before reading, because the title follows a navigation only once its events have been
  // handled.
  auto title = [&] {
    settle();
    return app->window()->widget()->windowTitle().toStdString();
  };
  const std::string active = localized("2.8");
  EXPECT_EQ(title(), active + " - KLTandem");
  auto browser = openAnna();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(title(), "Anna Berg - KLTandem");
  ASSERT_TRUE(uit::selectRow(*browser, 0, 0));
  // The deepest place comes first, then the user it belongs to, then the application.
  EXPECT_EQ(title(), "Spelling - Anna Berg - KLTandem");
  // Back, then another tab and back again.
  activeStack().popViewControllerAnimated(false);
  EXPECT_EQ(title(), "Anna Berg - KLTandem");
  app->tabController()->setSelectedIndex(1);
  EXPECT_EQ(title(), localized("2.9") + " - KLTandem");
  app->tabController()->setSelectedIndex(0);
  // Each tab keeps its own stack, so coming back shows Anna's documents and not the list of users.
  EXPECT_EQ(title(), "Anna Berg - KLTandem");
  activeStack().popViewControllerAnimated(false);
  EXPECT_EQ(title(), active + " - KLTandem");
}

// ---------------------------------------------------------------- import

TEST_F(AppMenuBarTest, ImportOpensTheChosenFilesInViewersAsTheCommandLineDoes) {
  auto app = start();
  writeFile(root_ / "Worksheet.txt", "Spell these words");
  ASSERT_TRUE(bar().trigger("fileMenu", plain("menu.import")));
  settle();
  // The chooser is found by its object name, as it is a window of its own and not part of the
  // front screen.
  auto* chooser = qobject_cast<QFileDialog*>(uit::findControl("importChooser"));
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
  // Emits the signal that Qt sends when the files are accepted, which runs the import without
  // going through the dialog's file list.
  emit chooser->filesSelected({QString::fromStdString((root_ / "Worksheet.txt").string())});
  chooser->close();
  settle();
  // One chosen file makes one viewer, titled by the file's name without its extension.
  ASSERT_EQ(app->viewers().size(), 1u);
  EXPECT_EQ(app->viewers().back()->title(), "Worksheet");
  EXPECT_EQ(app->viewers().back()->textView()->text(), "Spell these words");
  EXPECT_TRUE(fs::exists(root_ / "Worksheet.txt")); // the original stays where it was
}

TEST_F(AppMenuBarTest, QuitAsksFirstWhileAnOpenedTextIsUnsaved) {
  auto app = start();
  writeFile(root_ / "Worksheet.txt", "Spell these words");
  // Opened as from the command line and left unedited. The text still counts as unsaved, because
  // it has not been stored with any user.
  app->openFiles({(root_ / "Worksheet.txt").string()});
  settle();
  ASSERT_EQ(app->viewers().size(), 1u);
  ASSERT_TRUE(bar().trigger("fileMenu", plain("menu.quit")));
  settle();
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("quit.unsaved.title"));
  // Cancel has to keep the application running and the viewer open with its text unchanged, which
  // the last lines check.
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  settle();
  ASSERT_EQ(app->viewers().size(), 1u);
  EXPECT_EQ(app->viewers().back()->textView()->text(), "Spell these words");
}

} // namespace
} // namespace klt::testing
