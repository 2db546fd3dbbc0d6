#pragma once
// "Send to Braillers..." and "Emboss on Braillers...": one document to several braillers at once.
// The screen lists the connected braillers, all chosen at first (Enter on a row leaves one out or
// takes it back), and whether the braillers translate. Start sends to every chosen brailler at once;
// a name already taken on a brailler is asked for on that brailler only. Each row then shows that
// brailler's progress and outcome, and the outcomes are announced.

#include "device/KLClassroom.h"
#include "device/KLClassroomTransfer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLClassroomTransferViewController : public ui::TableViewController, public KLClassroomTransferDelegate {
public:
  using Kind = KLClassroomTransfer::Kind;

  // `name` is the document's name without its extension (the file name on the braillers).
  KLClassroomTransferViewController(Kind kind, std::vector<std::shared_ptr<KLBTDevice>> devices,
                                    std::string name, std::string text);
  ~KLClassroomTransferViewController() override;

  // Chosen braillers, in the list's order.
  std::vector<std::shared_ptr<KLBTDevice>> chosenDevices() const;
  void toggleChoice(std::size_t row);
  void toggleTranslation();
  bool translates() const { return translate_; }
  // The text is braille already: it goes as it is, whatever the switch says.
  void setHoldsBraille(bool braille) { holdsBraille_ = braille; }
  // Asks for the names taken, then sends.
  void startClicked();
  const std::shared_ptr<KLClassroomTransfer>& transfer() const { return transfer_; }
  // The row text of a brailler, for the tests: "Stored", "Failed", "42%", "Chosen", ...
  std::string outcomeText(const KLClassroomTransfer::Target& target) const;
  std::string rowDetail(std::size_t row) const;

  void viewDidLoad() override;
  int numberOfSections(ui::TableView& tableView) override { return 2; }
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  bool handleCancelKey() override;

  void classroomTransferProgress(std::size_t index, float progress) override;
  void classroomTransferEnded(std::size_t index) override;
  void classroomTransferFinished() override;

private:
  std::shared_ptr<KLClassroomTransferViewController> self();
  void askNextTakenName(std::vector<std::size_t> taken);
  void reloadDeviceRow(std::size_t row);
  std::size_t targetOfRow(std::size_t row) const;
  void close();

  Kind kind_;
  std::vector<std::shared_ptr<KLBTDevice>> devices_;
  std::vector<bool> chosen_;
  std::string name_;
  std::string text_;
  bool translate_ = false;
  bool holdsBraille_ = false;
  std::shared_ptr<KLClassroomTransfer> transfer_;
  std::vector<std::size_t> rowOfTarget_; // transfer target -> list row
  std::vector<int> shownPercent_;        // per row, so progress redraws a row when its figure changes
  std::shared_ptr<ui::BarButtonItem> startButton_;
};

} // namespace klt
