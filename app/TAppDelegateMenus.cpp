// The application's menu bar (File, Edit, Brailler, View, Help) and what only it offers: importing a text
// file, the About message and a Quit that asks while a text is unsaved. The entries that act on
// a screen run that screen's own handlers; the window title follows the screen in front.

#include "app/TAppDelegate.h"
#include "device/KLBTDevice.h"
#include "device/KLClassroom.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/documents/TMenuCommands.h"
#include "screens/documents/TTextEditViewController.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include <algorithm>

namespace klt {

void TAppDelegate::installMenu() {
  using ui::localized;
  using ui::MenuAction;
  menuBar_ = std::make_unique<ui::MenuBar>(*window_);
  std::weak_ptr<TAppDelegate> weak = weak_from_this();
  // An entry that acts on the screen in front runs that screen's own handler, if it has one.
  auto command = [weak](TMenuCommand c, const char* titleKey, const char* shortcut) {
    MenuAction entry;
    auto self = weak.lock();
    if (self && self->tabController_)
      if (auto* target = dynamic_cast<TMenuCommandTarget*>(ui::frontScreen(*self->tabController_)))
        entry = target->menuCommand(c);
    if (entry.title.empty()) entry.title = localized(titleKey);
    entry.shortcut = shortcut;
    return entry;
  };
  auto own = [weak](const char* titleKey, void (TAppDelegate::*handler)(), const char* shortcut) {
    MenuAction entry{localized(titleKey), [weak, handler] {
                       if (auto self = weak.lock()) ((*self).*handler)();
                     }};
    entry.shortcut = shortcut;
    return entry;
  };

  menuBar_->addMenu(localized("menu.file"), "fileMenu", [command, own] {
    MenuAction quit = own("menu.quit", &TAppDelegate::quitClicked, "Ctrl+Q");
    return ui::MenuActions{command(TMenuCommand::newUser, "menu.newUser", "Ctrl+N"),
                           command(TMenuCommand::newFolder, "menu.newFolder", "Ctrl+Shift+N"),
                           command(TMenuCommand::saveToUser, "Save to a user…", ""),
                           own("menu.import", &TAppDelegate::showImportDialog, "Ctrl+O"),
                           MenuAction::separatorItem(),
                           own("menu.settings", &TAppDelegate::showSettings, "Ctrl+,"),
                           MenuAction::separatorItem(),
                           quit};
  });
  menuBar_->addMenu(localized("menu.edit"), "editMenu", [command] {
    MenuAction remove = command(TMenuCommand::deleteItem, "menu.delete", "Delete");
    // The key stays with the table, which asks to delete the row it is on: the same handler.
    remove.shortcutShownOnly = true;
    return ui::MenuActions{command(TMenuCommand::rename, "menu.rename", "F2"),
                           remove,
                           command(TMenuCommand::moveTo, "menu.moveTo", ""),
                           MenuAction::separatorItem(),
                           command(TMenuCommand::sendToBrailler, "menu.sendToBrailler", "Ctrl+B"),
                           command(TMenuCommand::emboss, "menu.emboss", "Ctrl+E"),
                           command(TMenuCommand::fetchFromBrailler, "menu.fetchFromBrailler", "Ctrl+G")};
  });
  // The status screen's own buttons; the title follows the connection ("Connect…", "Disconnect…").
  // Then the classroom: its list's row menu, the document menu's classroom choices and the
  // classroom whiteboard's button, each beside the single brailler's key with Shift.
  menuBar_->addMenu(localized("menu.brailler"), "braillerMenu", [command] {
    return ui::MenuActions{
        command(TMenuCommand::connectBrailler, "menu.connect", "Ctrl+K"),
        command(TMenuCommand::refreshBraillerFiles, "menu.refreshFiles", "F5"),
        MenuAction::separatorItem(),
        command(TMenuCommand::addBrailler, "menu.addBrailler", "Ctrl+Shift+K"),
        command(TMenuCommand::makeCurrentBrailler, "menu.makeCurrent", "Ctrl+Shift+M"),
        command(TMenuCommand::disconnectBrailler, "menu.disconnectBrailler", "Ctrl+Shift+D"),
        command(TMenuCommand::assignStudent, "menu.assignStudent", "Ctrl+Shift+A"),
        MenuAction::separatorItem(),
        command(TMenuCommand::sendToBraillers, "menu.sendToBraillers", "Ctrl+Shift+B"),
        command(TMenuCommand::embossOnBraillers, "menu.embossOnBraillers", "Ctrl+Shift+E"),
        MenuAction::separatorItem(),
        command(TMenuCommand::classroomWhiteboard, "menu.classroomWhiteboard", "Ctrl+Shift+W")};
  });
  // One entry per tab, so a tab added later has its entry too; then what views the current row.
  menuBar_->addMenu(localized("menu.view"), "viewMenu", [weak, command] {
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
    // Then what views the current row.
    tabs.push_back(MenuAction::separatorItem());
    tabs.push_back(command(TMenuCommand::braillePreview, "Braille Preview", ""));
    return tabs;
  });
  menuBar_->addMenu(localized("menu.help"), "helpMenu",
                    [own] { return ui::MenuActions{own("menu.about", &TAppDelegate::showAbout, "")}; });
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
  const bool unsaved = std::any_of(viewers_.begin(), viewers_.end(),
                                   [](const auto& v) { return v && v->showSaveButton() && !v->isSaved(); });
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

} // namespace klt
