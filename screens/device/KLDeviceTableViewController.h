#pragma once
// The brailler tab's root screen: whether the device is connected and, while it is, what the
// brailler reports about itself. From here the user connects and disconnects, switches UEB,
// refreshes and opens the brailler's files, and opens the screens listed in chatRows().

#include "device/KLBluetoothManager.h"
#include "device/KLDeviceDelegates.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLConnectViewController.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;
class TChatHistories;

// A row of buttons above the status rows while the brailler is connected (Whiteboard, Chat).
struct KLDeviceScreenRow {
  std::string title;
  std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<KLBTDevice>)> make;
  // The menu bar's entry that presses the row's button, if it has one.
  std::optional<TMenuCommand> command = std::nullopt;
  // When set, the row is there while this holds instead of while the brailler is connected (a
  // screen of the whole classroom); updateScreenRows() asks again.
  std::function<bool()> available = {};
};

class KLDeviceTableViewController : public ui::TableViewController,
                                    public KLDeviceStateDelegate,
                                    public KLConnectViewDelegate,
                                    public KLBluetoothManagerDelegate,
                                    public TMenuCommandTarget {
public:
  // The status rows, in display order.
  enum StatusRow {
    State,
    Files,
    Language,
    UEB,
    BrailleTable,
    Mode,
    Firmware,
    Model,
    SerialNo,
    Page,
    StatusRowCount
  };
  // Tags of the Files row's activity indicator and "Show..." button.
  static constexpr int kActivityIndicatorTag = 1;
  static constexpr int kShowButtonTag = 2;

  // The screens opened from the rows above the status rows; the one place to add them. Each
  // brailler's chat shows its conversation in `chats`.
  static std::vector<KLDeviceScreenRow> chatRows(std::shared_ptr<TChatHistories> chats);
  // The version row's value (the application sets it at start-up).
  static void setApplicationVersion(std::string version);
  static const std::string& applicationVersion();

  explicit KLDeviceTableViewController(ui::TableViewStyle style = ui::TableViewStyle::grouped,
                                       std::shared_ptr<KLBTDevice> device = nullptr,
                                       std::shared_ptr<KLBluetoothManager> scanner = nullptr,
                                       std::shared_ptr<TChatHistories> chats = nullptr);
  ~KLDeviceTableViewController() override;
  static std::shared_ptr<KLDeviceTableViewController> initWithStyle(ui::TableViewStyle style);

  // Replaces the rows of chatRows() (before the screen loads).
  void setChatRows(std::vector<KLDeviceScreenRow> rows) { chatRows_ = std::move(rows); }

  void updateStateLabels();
  void kelbourneDeviceStateChanged(std::int32_t state) override;
  void connectViewController(KLConnectViewController& controller, int button) override;
  void klConnectViewDeviceConnected() override {}

  // The row's controls; also the entries of the menu bar.
  void connectButtonClicked();
  void switchUEBCClicked();
  void refreshFilesButtonClicked();
  void filesRefreshed();
  void showFilesClicked();
  void cancelFileDialog();
  void chatClicked(const ui::Button* sender);
  // Connect or Disconnect and Refresh, as the buttons of the rows run them, and the rows' screens;
  // any other command is the helper's (the classroom's list above the rows).
  ui::MenuAction menuCommand(TMenuCommand command) override;
  void setMenuCommandHelper(std::weak_ptr<TMenuCommandTarget> helper) { menuHelper_ = std::move(helper); }

  // Shows or hides the rows above the status rows as their conditions now say.
  void updateScreenRows() { syncChatSection(); }
  // Whether the row of chatRows() at index is shown.
  bool showsScreenRow(std::size_t index) const;

  bool isConnectWindowClosed() const { return connectWindowsClosed_; }
  bool isUebcOn() const { return uebcOn_; }
  bool showsChatSection() const { return chatSectionShown_; }
  std::shared_ptr<KLConnectViewController> connectViewController() const {
    return connectViewController_.lock();
  }
  // The status cell of a row (made with the view).
  std::shared_ptr<ui::TableViewCell> statusCell(StatusRow row) const { return cells_[row]; }
  const std::shared_ptr<ui::Button>& connectButton() const { return connectButton_; }
  const std::shared_ptr<ui::Switch>& uebSwitch() const { return switchUEBC_; }
  const std::shared_ptr<ui::Button>& refreshFilesButton() const { return refreshFilesButton_; }
  const std::shared_ptr<ui::Button>& showFilesButton() const { return showFilesButton_; }
  const std::shared_ptr<ui::ActivityIndicator>& filesActivityIndicator() const { return filesIndicator_; }

  // A Value2 cell labelled with the text (the label is a key of the strings table).
  static std::shared_ptr<ui::TableViewCell> tableCellWithLabel(const std::string& label);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  int numberOfSections(ui::TableView& tableView) override;
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  bool shouldHighlightRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
  std::shared_ptr<KLDeviceTableViewController> self();
  std::shared_ptr<KLBTDevice> device() const { return device_.lock(); }
  bool isConnected() const;
  int statusSection() const { return chatSectionShown_ ? 1 : 0; }
  // Adds or removes the rows above the status rows to match the connection.
  void syncChatSection();
  void createCells();
  void takeStateRole();
  // Says in the not-supported row why Bluetooth cannot be used; announced when the reason changes.
  void updateUnavailability();
  // What a screen reader says for each status row: its label and value, in words where the row
  // shows none (the UEB switch's state, a value not known).
  void nameStatusRows();

  // Weak: the device holds this screen while it is the state delegate.
  std::weak_ptr<KLBTDevice> device_;
  std::shared_ptr<KLBluetoothManager> scanner_;
  std::vector<KLDeviceScreenRow> chatRows_;
  std::array<std::shared_ptr<ui::TableViewCell>, StatusRowCount> cells_;
  std::vector<std::shared_ptr<ui::TableViewCell>> chatCells_;
  std::vector<std::shared_ptr<ui::Button>> chatButtons_;
  // The rows of chatRows_ shown now, in their order.
  std::vector<std::size_t> shownChatRows_;
  std::shared_ptr<ui::TableViewCell> klTandemVersionCell_;
  std::shared_ptr<ui::TableViewCell> notSupportedCell_;
  // Why Bluetooth cannot be used, as last shown and announced.
  ble::Unavailability unavailability_ = ble::Unavailability::None;
  std::shared_ptr<ui::Button> connectButton_;
  std::shared_ptr<ui::Switch> switchUEBC_;
  std::shared_ptr<ui::Button> refreshFilesButton_;
  std::shared_ptr<ui::Button> showFilesButton_;
  std::shared_ptr<ui::ActivityIndicator> filesIndicator_;
  std::weak_ptr<KLConnectViewController> connectViewController_;
  std::weak_ptr<TMenuCommandTarget> menuHelper_;
  bool connectWindowsClosed_ = true;
  bool isBluetoothSupported_ = false;
  bool uebcOn_ = false;
  bool chatSectionShown_ = false;
};

} // namespace klt
