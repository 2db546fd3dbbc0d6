#pragma once
// The braillers of the classroom, one row each above the current brailler's status: its name,
// serial number, student, state and the transfer under way. Enter on a row makes that brailler the
// current one; its context menu offers "Make Current", "Assign to Student..." and "Disconnect".
// The last row, "Add Brailler...", opens the picker for one more brailler without dropping the
// others.

#include "device/KLClassroom.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/device/KLConnectViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace klt {

class TandemUser;

class KLClassroomListController : public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public KLConnectViewDelegate,
                                  public std::enable_shared_from_this<KLClassroomListController> {
public:
  // Rows are checked this often for a changed state (a row that did not change is not touched).
  static constexpr double kRefreshInterval = 1.0;

  static std::shared_ptr<KLClassroomListController> create(std::shared_ptr<KLClassroom> classroom);
  explicit KLClassroomListController(std::shared_ptr<KLClassroom> classroom);
  ~KLClassroomListController() override;

  const std::shared_ptr<ui::TableView>& tableView() const { return table_; }
  const std::shared_ptr<KLClassroom>& classroom() const { return classroom_; }
  // The screen the picker and the menus are shown over.
  void setPresenter(std::weak_ptr<ui::ViewController> presenter) { presenter_ = std::move(presenter); }
  // Called when the list grew or shrank, so the screen holding it can make room.
  void setHeightChangedHandler(std::function<void()> handler) { heightChanged_ = std::move(handler); }

  // The row texts of a brailler: "Scribe KB100001" and "Anna · Connected · Sending 40%".
  static std::string nameText(const KLBTDevice& device);
  std::string detailText(const KLBTDevice& device) const;
  // The transfer under way on a brailler ("Sending 40%", "Fetching a file"), or empty.
  static std::string transferText(const KLBTDevice& device);
  // The student's display name (or folder) of a brailler, or nothing.
  static std::optional<std::string> studentName(const KLBTDevice& device);

  void refresh();
  void addBrailler();
  void makeCurrent(std::size_t row);
  void disconnect(std::size_t row);
  // An action sheet of the active users, and "No Student".
  void assignStudent(std::size_t row);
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

private:
  std::shared_ptr<KLBTDevice> deviceAt(std::size_t row) const;
  void scheduleRefresh();

  std::shared_ptr<KLClassroom> classroom_;
  std::shared_ptr<ui::TableView> table_;
  std::weak_ptr<ui::ViewController> presenter_;
  std::weak_ptr<KLConnectViewController> connect_;
  std::shared_ptr<KLBTDevice> adding_;
  std::function<void()> heightChanged_;
  // What each row showed at the last refresh, so only changed rows are drawn again.
  std::vector<std::pair<std::string, std::string>> shown_;
};

} // namespace klt
