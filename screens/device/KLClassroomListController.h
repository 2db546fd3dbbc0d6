#pragma once
// The braillers of the classroom, one row each above the current brailler's status: its name,
// serial number, student, state and the transfer under way. Enter on a row makes that brailler the
// current one; its context menu offers "Make Current", "Assign to Student..." and "Disconnect".
// The last row, "Add Brailler...", opens the picker for one more brailler without dropping the
// others. Each row follows its device's events (state, identification, transfers, link loss) as
// they happen; a brailler that is not the current one and loses its link is announced.

#include "device/KLClassroom.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLConnectViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klt {

class TandemUser;

class KLClassroomListController : public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public KLConnectViewDelegate,
                                  public KLDeviceObserver,
                                  public TMenuCommandTarget,
                                  public std::enable_shared_from_this<KLClassroomListController> {
public:
  static std::shared_ptr<KLClassroomListController> create(std::shared_ptr<KLClassroom> classroom);
  explicit KLClassroomListController(std::shared_ptr<KLClassroom> classroom);
  ~KLClassroomListController() override;

  const std::shared_ptr<ui::TableView>& tableView() const { return table_; }
  const std::shared_ptr<KLClassroom>& classroom() const { return classroom_; }
  // The screen the picker and the menus are shown over.
  void setPresenter(std::weak_ptr<ui::ViewController> presenter) { presenter_ = std::move(presenter); }
  // Called when the list grew or shrank, so the screen holding it can make room.
  void setHeightChangedHandler(std::function<void()> handler) { heightChanged_ = std::move(handler); }
  // Called after a member's row was brought up to date (its state, identity or transfer, or the
  // list itself, changed).
  void setMembersChangedHandler(std::function<void()> handler) { membersChanged_ = std::move(handler); }

  // The row texts of a brailler: "Scribe KB100001" and "Anna · Connected · Sending 40%".
  static std::string nameText(const KLBTDevice& device);
  std::string detailText(const KLBTDevice& device) const;
  // "Connected", "Connecting..." or "Not connected".
  std::string stateText(const KLBTDevice& device) const;
  // The transfer under way on a brailler ("Sending 40%", "Fetching a file"), or empty.
  static std::string transferText(const KLBTDevice& device);
  // The student's display name (or folder) of a brailler, or nothing.
  static std::optional<std::string> studentName(const KLBTDevice& device);

  // Every row again, after the list grew or shrank or a student was assigned.
  void refresh();
  void addBrailler();
  void makeCurrent(std::size_t row);
  // Without asking (the question has been answered).
  void disconnect(std::size_t row);
  // Asks first, as the status screen's Disconnect does.
  void askToDisconnect(std::size_t row);
  // Connects again to a brailler whose link was lost.
  void reconnect(std::size_t row);
  bool canReconnect(const KLBTDevice& device) const;
  // An action sheet of the active users, and "No Student".
  void assignStudent(std::size_t row);
  // The menu bar's classroom entries: Add Brailler; Make Current for the row the keyboard is on;
  // Disconnect and Assign to Student for that row, or else for the current brailler.
  ui::MenuAction menuCommand(TMenuCommand command) override;
  // The connect screen opened by addBrailler, while it is shown.
  std::shared_ptr<KLConnectViewController> connectViewController() const { return connect_.lock(); }

  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  ui::MenuActions contextMenuActionsForRowAtIndexPath(ui::TableView& tableView,
                                                      ui::IndexPath indexPath) override;
  void connectViewController(KLConnectViewController& controller, int button) override;
  void klConnectViewDeviceConnected() override {}

  void klDeviceConnecting(KLBTDevice& device) override;
  void klDeviceIdentified(KLBTDevice& device) override { refreshRow(device); }
  void klDeviceStateChanged(KLBTDevice& device, std::int32_t state) override;
  void klDeviceTransferChanged(KLBTDevice& device) override { refreshRow(device); }
  void klDeviceLinkLost(KLBTDevice& device) override;

private:
  // What the events said of a member's connection.
  struct Watched {
    std::weak_ptr<KLBTDevice> device;
    const KLBTDevice* key = nullptr;
    bool attempting = false; // an attempt began and has not reported its outcome
    bool up = false;         // connected and identified
    bool lostUp = false;     // the last 0 ended a connection that was up (a loss, when the link says so)
  };
  std::shared_ptr<KLBTDevice> deviceAt(std::size_t row) const;
  // The brailler row the keyboard is on in this list, if any.
  std::optional<std::size_t> focusedRow();
  const Watched* watched(const KLBTDevice& device) const;
  Watched* watched(const KLBTDevice& device) {
    return const_cast<Watched*>(std::as_const(*this).watched(device));
  }
  // Listens to every member, and to no one who left.
  void watchMembers();
  // That brailler's row again, if it shows something else now.
  void refreshRow(const KLBTDevice& device);

  std::shared_ptr<KLClassroom> classroom_;
  std::shared_ptr<ui::TableView> table_;
  std::weak_ptr<ui::ViewController> presenter_;
  std::weak_ptr<KLConnectViewController> connect_;
  std::shared_ptr<KLBTDevice> adding_;
  std::function<void()> heightChanged_;
  std::function<void()> membersChanged_;
  // What each row showed last, so only changed rows are drawn again.
  std::vector<std::pair<std::string, std::string>> shown_;
  std::vector<Watched> watched_;
};

} // namespace klt
