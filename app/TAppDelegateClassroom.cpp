// The classroom and the current brailler: the brailler tab follows the current one, with the
// screens of its row of buttons.

#include "app/AppLanguage.h"
#include "app/TAppDelegate.h"

#include "app/FileDrop.h"
#include "app/ImportedText.h"
#include "app/LastBraillerSetting.h"
#include "app/TSettingsViewController.h"
#include "convert/BrailleDocument.h"
#include "device/KLBTDevice.h"
#include "device/KLBluetoothManager.h"
#include "device/KLClassroom.h"
#include "device/KLPlatformHooks.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/log/Log.h"
#include "platform/mail/MailComposeController.h"
#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/TAppContext.h"
#include "screens/TGlobals.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLBraillerDocumentActions.h"
#include "screens/device/KLClassroomBoardViewController.h"
#include "screens/device/KLClassroomDocumentActions.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLDeviceTableViewController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/KLTypedTextAnnouncer.h"
#include "screens/device/TChatHistory.h"
#include "screens/documents/TBrailleDocumentActions.h"
#include "screens/documents/TImportViewController.h"
#include "screens/documents/TTextEditViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemContainerViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemCoordinatedMove.h"
#include "storage/TandemStorage.h"
#include "storage/TandemUser.h"
#include "storage/TandemUsers.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace klt {

using log::Level;

// Each new status screen gets its rows from here: startUp asks for the first one,
// showCurrentBrailler for those that follow. The functions hold the classroom weakly, so a screen
// that keeps its rows doesn't keep the classroom alive.
std::vector<KLDeviceScreenRow> TAppDelegate::deviceScreenRows() {
  auto rows = KLDeviceTableViewController::chatRows(context_->chats);
  std::weak_ptr<KLClassroom> classroom = classroom_;
  rows.push_back({ui::localized("Classroom Whiteboard"),
                  [classroom](std::shared_ptr<KLBTDevice>) {
                    // The brailler passed in is ignored. The board gets those connected at the
                    // moment the row is opened, and an empty list when the classroom is gone.
                    auto room = classroom.lock();
                    return std::make_shared<KLClassroomBoardViewController>(
                        room ? room->connectedDevices() : std::vector<std::shared_ptr<KLBTDevice>>{});
                  },
                  TMenuCommand::classroomWhiteboard,
                  // It shows every connected brailler: there while any one is, the current one or not.
                  [classroom] {
                    auto room = classroom.lock();
                    return room && !room->connectedDevices().empty();
                  }});
  return rows;
}

// The classroom's current-changed handler, set in startUp, leads here. No brailler leaves the last
// status screen standing, the same brailler again changes nothing, and before deviceNav_ is set
// there is no tab to change. The launch puts its own device in device_, so a first report of that
// one returns at once.
void TAppDelegate::showCurrentBrailler(const std::shared_ptr<KLBTDevice>& device) {
  if (!device || device == device_ || !deviceNav_) return;
  device_ = device;
  TGlobals::setSharedDevice(device_);
  // The list moves to the new status screen; the keyboard, when it was on the list, goes with it.
  QWidget* list = classroomList_ ? classroomList_->tableView()->listWidget() : nullptr;
  // Focus is read before the list is taken out of the old screen, because a Qt widget can lose it
  // when it moves to another parent. A focused child of the list counts too; afterwards the list
  // itself gets the focus, not that child.
  QWidget* focus = QApplication::focusWidget();
  const bool listHadFocus = list && focus && (focus == list || list->isAncestorOf(focus));
  // There is one list view for all status screens, so the old screen lets go of it before the new
  // one takes it as its header.
  if (deviceController_) deviceController_->tableView().setTableHeaderView(nullptr);
  deviceController_ = std::make_shared<KLDeviceTableViewController>(ui::TableViewStyle::grouped, device_);
  deviceController_->setChatRows(deviceScreenRows());
  deviceController_->tableView().setTableHeaderView(classroomList_->tableView());
  deviceController_->setMenuCommandHelper(classroomList_);
  // The new screen goes in fully set up, with rows, header and menu helper, and without animation.
  deviceNav_->setViewControllers({deviceController_}, false);
  // listHadFocus is true only when list is not null, so no further check is needed.
  if (listHadFocus) list->setFocus(Qt::OtherFocusReason);
  log::info(log::format("Current brailler: %s", KLClassroomListController::nameText(*device_).c_str()));
}

} // namespace klt
