// The application's menu bar (File, Edit, Brailler, View, Help) and what only it offers: importing a text
// file, the About message and a Quit that asks while a text is unsaved. The entries that act on
// a screen run that screen's own handlers; the window title follows the screen in front.

#include "app/TAppDelegate.h"
#include "device/KLBTDevice.h"
#include "device/KLClassroom.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/common/TMenuCommands.h"
#include "screens/documents/TKeyboardShortcutsViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TandemPreviewViewController.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QWidget>

#include <algorithm>

namespace klt {

void TAppDelegate::installMenu() {
  using ui::localized;
  using ui::MenuAction;
  menuBar_ = std::make_unique<ui::MenuBar>(*window_);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  // An entry that acts on the screen in front runs that screen's own handler, if it has one; while
  // none applies, the entry says why.
  auto command = [weak](TMenuCommand c, const char* titleKey, const char* shortcut, const char* whyKey) {
    MenuAction entry;
    auto self = weak.lock();
    if (self && self->tabController_)
      if (auto* target = dynamic_cast<TMenuCommandTarget*>(ui::frontScreen(*self->tabController_)))
        entry = target->menuCommand(c);
    if (entry.title.empty()) entry.title = localized(titleKey);
    entry.shortcut = shortcut;
    if (!entry.handler) entry.disabledReason = localized(whyKey);
    return entry;
  };
  auto own = [weak](const char* titleKey, void (TAppDelegate::*handler)(), const char* shortcut) {
    MenuAction entry{localized(titleKey), [weak, handler] {
                       if (auto self = weak.lock()) ((*self).*handler)();
                     }};
    entry.shortcut = shortcut;
    return entry;
  };
  const char* document = "menu.why.document";
  const char* brailler = "menu.why.brailler";
  const char* classroom = "menu.why.classroom";

  menuBar_->addMenu(localized("menu.file"), "fileMenu", [command, own, document] {
    MenuAction quit = own("menu.quit", &TAppDelegate::quitClicked, "Ctrl+Q");
    return ui::MenuActions{
        command(TMenuCommand::newDocument, "menu.newDocument", "Ctrl+N", "menu.why.container"),
        command(TMenuCommand::newUser, "menu.newUser", "Ctrl+Shift+U", "menu.why.users"),
        command(TMenuCommand::newFolder, "menu.newFolder", "Ctrl+Shift+N", "menu.why.user"),
        command(TMenuCommand::saveToUser, "Save to a user…", "", "menu.why.saveToUser"),
        own("menu.import", &TAppDelegate::showImportDialog, "Ctrl+O"),
        MenuAction::separatorItem(),
        command(TMenuCommand::braillePreview, "menu.braillePreview", "Ctrl+Shift+P", document),
        command(TMenuCommand::exportBrf, "menu.exportBrf", "Ctrl+Shift+S", document),
        command(TMenuCommand::emailBrf, "menu.emailBrf", "Ctrl+Shift+L", document),
        MenuAction::separatorItem(),
        own("menu.settings", &TAppDelegate::showSettings, "Ctrl+,"),
        MenuAction::separatorItem(),
        quit};
  });
  menuBar_->addMenu(localized("menu.edit"), "editMenu", [command, document] {
    MenuAction remove = command(TMenuCommand::deleteItem, "menu.delete", "Delete", "menu.why.row");
    // The key stays with the table, which asks to delete the row it is on: the same handler.
    remove.shortcutShownOnly = true;
    return ui::MenuActions{
        command(TMenuCommand::rename, "menu.rename", "F2", "menu.why.row"),
        remove,
        command(TMenuCommand::moveTo, "menu.moveTo", "", "menu.why.row"),
        MenuAction::separatorItem(),
        command(TMenuCommand::sendToBrailler, "menu.sendToBrailler", "Ctrl+B", document),
        command(TMenuCommand::emboss, "menu.emboss", "Ctrl+E", document),
        command(TMenuCommand::fetchFromBrailler, "menu.fetchFromBrailler", "Ctrl+G", "menu.why.fetch")};
  });
  // The status screen's own buttons; the title follows the connection ("Connect…", "Disconnect…").
  // Then the classroom: its list's row menu, the document menu's classroom choices and the
  // classroom whiteboard's button, each beside the single brailler's key with Shift.
  menuBar_->addMenu(localized("menu.brailler"), "braillerMenu", [command, brailler, classroom] {
    return ui::MenuActions{
        command(TMenuCommand::connectBrailler, "menu.connect", "Ctrl+K", "menu.why.braillerTab"),
        command(TMenuCommand::refreshBraillerFiles, "menu.refreshFiles", "F5", brailler),
        command(TMenuCommand::showBraillerFiles, "menu.showFiles", "Ctrl+L", brailler),
        command(TMenuCommand::whiteboard, "menu.whiteboard", "Ctrl+W", brailler),
        command(TMenuCommand::chat, "menu.chat", "Ctrl+T", brailler),
        MenuAction::separatorItem(),
        command(TMenuCommand::addBrailler, "menu.addBrailler", "Ctrl+Shift+K", classroom),
        command(TMenuCommand::makeCurrentBrailler, "menu.makeCurrent", "Ctrl+Shift+M", classroom),
        command(TMenuCommand::disconnectBrailler, "menu.disconnectBrailler", "Ctrl+Shift+D", classroom),
        command(TMenuCommand::reconnectBrailler, "menu.reconnectBrailler", "Ctrl+Shift+R", "menu.why.lostLink"),
        command(TMenuCommand::assignStudent, "menu.assignStudent", "Ctrl+Shift+A", classroom),
        MenuAction::separatorItem(),
        command(TMenuCommand::sendToBraillers, "menu.sendToBraillers", "Ctrl+Shift+B", classroom),
        command(TMenuCommand::embossOnBraillers, "menu.embossOnBraillers", "Ctrl+Shift+E", classroom),
        MenuAction::separatorItem(),
        command(TMenuCommand::classroomWhiteboard, "menu.classroomWhiteboard", "Ctrl+Shift+W", classroom)};
  });
  // One entry per tab, so a tab added later has its entry too.
  menuBar_->addMenu(localized("menu.view"), "viewMenu", [weak] {
    ui::MenuActions tabs;
    auto self = weak.lock();
    if (!self || !self->tabController_) return tabs;
    std::weak_ptr<ui::TabBarController> weakTabs = self->tabController_;
    const auto& controller = *self->tabController_;
    for (int i = 0; i < static_cast<int>(controller.viewControllers().size()); ++i) {
      MenuAction tab{controller.tabTitle(i), [weakTabs, i] {
                       if (auto t = weakTabs.lock()) t->setSelectedIndex(i);
                     }};
      // The tab bar's own keys.
      if (i < 9) tab.shortcut = "Ctrl+" + std::to_string(i + 1);
      tab.shortcutShownOnly = true;
      tab.checked = controller.selectedIndex() == i;
      tabs.push_back(std::move(tab));
    }
    return tabs;
  });
  menuBar_->addMenu(localized("menu.help"), "helpMenu", [own] {
    return ui::MenuActions{own("menu.guide", &TAppDelegate::showGuide, "F1"),
                           own("menu.shortcuts", &TAppDelegate::showKeyboardShortcuts, "Ctrl+/"),
                           MenuAction::separatorItem(), own("menu.about", &TAppDelegate::showAbout, "")};
  });
  menuBar_->setOnScreenChange([weak] {
    if (auto self = weak.lock()) self->updateTitle();
  });
}

void TAppDelegate::updateTitle() {
  if (window_ && tabController_) window_->setTitle(ui::windowTitleFor(*tabController_, "KLTandem"));
}

void TAppDelegate::showImportDialog() {
  if (!window_) return;
  // Not modal in a nested loop: the choice comes back through the signal.
  auto* dialog = new QFileDialog(window_->widget(), QString::fromStdString(ui::localized("import.title")));
  dialog->setObjectName("importChooser");
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(
      QString::fromStdString(ui::localizedFormat("import.filter", {convert::importPatterns()})));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [weak](const QStringList& chosen) {
    std::vector<std::string> paths;
    for (const QString& p : chosen)
      paths.push_back(p.toStdString());
    if (auto self = weak.lock()) self->openFiles(paths, "kltandem");
  });
  dialog->open();
}

void TAppDelegate::quitClicked() {
  std::vector<std::shared_ptr<KLBTDevice>> busy;
  for (const auto& d : braillersForQuit())
    if (d && d->transferRunning()) busy.push_back(d);
  if (!busy.empty()) {
    // A transfer cut off by the process's end leaves the brailler in a file or with its switches
    // changed: it is stopped first, cleanly, as Cancel does.
    auto alert = ui::AlertController::alertControllerWithTitle(
        ui::localized("A Transfer Is Under Way"),
        ui::localized("Quitting stops it: the brailler is set back to its normal state and keeps nothing "
                      "of a file stored part way."));
    alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
    std::weak_ptr<TAppDelegate> weak = weak_from_this();
    alert->addAction(ui::localized("Stop and Quit"), ui::AlertActionStyle::destructive,
                     [weak, busy](ui::AlertController&) {
                       for (const auto& d : busy)
                         d->cancelTransfer();
                       if (auto self = weak.lock()) self->quitWhenSent(busy, 0);
                     });
    if (auto presenter = topPresenter()) alert->show(presenter.get());
    return;
  }
  // Any editor on screen, whoever opened it (a file from outside, a document, a new one).
  const bool unsaved = TTextEditViewController::anyUnsavedChanges();
  if (!unsaved) {
    quitNow();
    return;
  }
  // An opened text lives only in its viewer until it is saved: quitting is not the default.
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("quit.unsaved.title"),
                                                             ui::localized("quit.unsaved.message"));
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  alert->addAction(ui::localized("quit.unsaved.quit"), ui::AlertActionStyle::destructive,
                   [weak](ui::AlertController&) {
                     if (auto self = weak.lock()) self->quitNow();
                   });
  if (auto presenter = topPresenter()) alert->show(presenter.get());
}

std::vector<std::shared_ptr<KLBTDevice>> TAppDelegate::braillersForQuit() const {
  std::vector<std::shared_ptr<KLBTDevice>> all;
  if (device_) all.push_back(device_);
  if (classroom_)
    for (const auto& d : classroom_->devices())
      if (d && d != device_) all.push_back(d);
  return all;
}

void TAppDelegate::quitWhenSent(std::vector<std::shared_ptr<KLBTDevice>> devices, int waited) {
  // The commands that set the braillers back go out first (a few writes), within reason.
  constexpr int kStepMs = 50;
  constexpr int kMostMs = 5000;
  const bool sent = std::all_of(devices.begin(), devices.end(), [](const auto& d) {
    return !d->isConnectedAsKLComm() || (d->sendBufferSize() == 0 && d->writesInFlight() == 0);
  });
  if (sent || waited >= kMostMs) {
    quitNow();
    return;
  }
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  mainLoop().schedule(
      kStepMs / 1000.0,
      [weak, devices, waited] {
        if (auto self = weak.lock()) self->quitWhenSent(devices, waited + kStepMs);
      },
      this, "quitWhenSent");
}

void TAppDelegate::quitNow() {
  quitting_ = true;
  QApplication::quit();
}

bool TAppDelegate::windowMayClose() {
  if (quitting_) return true;
  // The window's close button and Alt+F4 quit as File > Quit does, with its questions.
  quitClicked();
  return quitting_;
}

void TAppDelegate::showAbout() {
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("about.title"), ui::localizedFormat("about.message", {KLT_APP_VERSION}));
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  if (auto presenter = topPresenter()) alert->show(presenter.get());
}

namespace {
std::string nativeKeys(const std::string& portable) {
  return QKeySequence::fromString(QString::fromStdString(portable), QKeySequence::PortableText)
      .toString(QKeySequence::NativeText)
      .toStdString();
}

std::string withoutAmpersand(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

void presentInSheet(ui::ViewController& over, std::shared_ptr<ui::ViewController> screen) {
  auto nav = std::make_shared<ui::NavigationController>(std::move(screen));
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  over.presentViewController(nav, true);
}
} // namespace

void TAppDelegate::showKeyboardShortcuts() {
  auto presenter = topPresenter();
  if (!presenter || !menuBar_) return;
  std::vector<TShortcutGroup> groups;
  // The menus as they stand, so the list holds exactly their keys.
  const std::pair<const char*, const char*> menus[] = {{"fileMenu", "menu.file"},
                                                       {"editMenu", "menu.edit"},
                                                       {"braillerMenu", "menu.brailler"},
                                                       {"viewMenu", "menu.view"},
                                                       {"helpMenu", "menu.help"}};
  for (const auto& [name, titleKey] : menus) {
    TShortcutGroup group{ui::localizedFormat("help.menuGroup", {withoutAmpersand(ui::localized(titleKey))}),
                         {}};
    for (const auto& entry : menuBar_->entries(name))
      if (entry.style != ui::MenuAction::Style::separator && !entry.shortcut.empty())
        group.rows.push_back({withoutAmpersand(entry.title), nativeKeys(entry.shortcut)});
    if (!group.rows.empty()) groups.push_back(std::move(group));
  }
  TShortcutGroup editor{ui::localized("help.inEditor"), {}};
  for (const auto& key : TTextEditViewController::editorKeys())
    editor.rows.push_back({ui::localized(key.titleKey), nativeKeys(key.keys)});
  groups.push_back(std::move(editor));
  // The keys of the screen layer itself (lists, navigation, tabs, sheets).
  groups.push_back({ui::localized("help.inLists"),
                    {{ui::localized("help.open"), nativeKeys("Return")},
                     {ui::localized("help.rowMenu"), nativeKeys("Shift+F10")},
                     {ui::localized("help.back"), nativeKeys("Alt+Left")},
                     {ui::localized("help.nextTab"), nativeKeys("Ctrl+PgDown")},
                     {ui::localized("help.previousTab"), nativeKeys("Ctrl+PgUp")},
                     {ui::localized("help.cancel"), nativeKeys("Esc")},
                     {ui::localized("help.menuBar"), nativeKeys("F10")}}});
  presentInSheet(*presenter, std::make_shared<TKeyboardShortcutsViewController>(std::move(groups)));
}

void TAppDelegate::showGuide() {
  auto presenter = topPresenter();
  if (!presenter) return;
  auto guide = std::make_shared<TandemPreviewViewController>(ui::localized("help.guide"),
                                                             ui::localized("help.guideTitle"));
  guide->view();
  if (auto text = guide->textView()) text->setAccessibleName(ui::localized("help.guideTitle"));
  presentInSheet(*presenter, guide);
}

} // namespace klt
