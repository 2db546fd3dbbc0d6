/*
 * Lets one document be sent to, or embossed on, several braillers, and shows each row's choice,
 * progress and outcome. Rows can be ticked and translation switched until startClicked creates
 * transfer_; from then on a non-null transfer_ locks those choices and makes rowDetail report the
 * transfer instead. Before sending, askNextTakenName asks about one conflicting file name at a
 * time, each answer calling it again, until no conflict is left and the transfer starts. The
 * transfer reports back by target index, which rowOfTarget_ turns into a list row, because rows
 * left out have no target.
 */
#include "screens/device/KLClassroomTransferViewController.h"

#include "convert/BrailleDocument.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Formats.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TableViewCell.h"
#include "screens/device/KLClassroomListController.h"

#include <algorithm>
#include <cmath>

namespace klt {
namespace {
// The values are the table's section indexes. The row count and the selection handling take the
// two sections in opposite ways (one tests for kBraillers, the other for kOptions), so a third
// section would need both changed.
enum Section { kBraillers = 0, kOptions = 1 };
}

// The sizes come from the member devices_, not from the parameter, which has been moved from by
// then; this needs devices_ to stay declared before chosen_ and shownPercent_. The percentages
// start at -1, a figure no progress rounds to, so that even a first report of 0% redraws its row.
KLClassroomTransferViewController::KLClassroomTransferViewController(
    Kind kind, std::vector<std::shared_ptr<KLBTDevice>> devices, std::string name, std::string text)
    : ui::TableViewController(ui::TableViewStyle::grouped), kind_(kind), devices_(std::move(devices)),
      chosen_(devices_.size(), true), name_(std::move(name)), text_(std::move(text)),
      shownPercent_(devices_.size(), -1) {
  setTitle(ui::localized(kind_ == Kind::store ? "Send to Braillers..." : "Emboss on Braillers..."));
}

KLClassroomTransferViewController::~KLClassroomTransferViewController() = default;

// Works only while a shared_ptr owns the controller, so it must not be called from the
// constructor.
std::shared_ptr<KLClassroomTransferViewController> KLClassroomTransferViewController::self() {
  return std::static_pointer_cast<KLClassroomTransferViewController>(shared_from_this());
}

// The button handlers hold the controller weakly: it owns the buttons, and a strong capture would
// keep both alive for good.
void KLClassroomTransferViewController::viewDidLoad() {
  std::weak_ptr<KLClassroomTransferViewController> weak = self();
  startButton_ = std::make_shared<ui::BarButtonItem>(ui::localized(kind_ == Kind::store ? "Send" : "Emboss"),
                                                     ui::BarButtonStyle::done, [weak] {
                                                       if (auto me = weak.lock()) me->startClicked();
                                                     });
  startButton_->setEnabled(!chosenDevices().empty());
  navigationItem().setRightBarButtonItem(startButton_);
  auto cancel =
      std::make_shared<ui::BarButtonItem>(ui::localized("Cancel"), ui::BarButtonStyle::plain, [weak] {
        if (auto me = weak.lock()) me->close();
      });
  navigationItem().setLeftBarButtonItem(cancel);
}

// Goes through the rows in ascending order. startClicked builds rowOfTarget_ in the same order,
// and the match between targets and rows rests on that.
std::vector<std::shared_ptr<KLBTDevice>> KLClassroomTransferViewController::chosenDevices() const {
  std::vector<std::shared_ptr<KLBTDevice>> out;
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (chosen_[i]) out.push_back(devices_[i]);
  return out;
}

// Ignored once a transfer exists, since its targets were fixed from chosen_ at that moment and a
// later change would make the checkmarks disagree with them.
void KLClassroomTransferViewController::toggleChoice(std::size_t row) {
  if (transfer_ || row >= devices_.size()) return;
  chosen_[row] = !chosen_[row];
  // The button exists only after viewDidLoad, while choices can be changed before that;
  // viewDidLoad then sets the enabled state from the current choice.
  if (startButton_) startButton_->setEnabled(!chosenDevices().empty());
  reloadDeviceRow(row);
  // The row is drawn anew under the keyboard, which a screen reader does not read again.
  ui::announce(KLClassroomListController::nameText(*devices_[row]) + ": " + rowDetail(row));
}

// The switch is read once, when the transfer is created with its converted text, so changing it
// later would have no effect on what is sent.
void KLClassroomTransferViewController::toggleTranslation() {
  if (transfer_) return;
  translate_ = !translate_;
  if (isViewLoaded())
    tableView().reloadRowsAtIndexPaths({ui::IndexPath{kOptions, 0}}, ui::RowAnimation::none);
  ui::announce(ui::localized(translate_ ? "The braillers translate" : "The braillers do not translate"));
}

// The reverse of rowOfTarget_, returning its size when the row has no target. With rows 0 and 2 of
// three chosen, rowOfTarget_ is {0, 2}: row 2 gives target 1, and row 1 gives 2, which is past the
// end.
std::size_t KLClassroomTransferViewController::targetOfRow(std::size_t row) const {
  auto it = std::find(rowOfTarget_.begin(), rowOfTarget_.end(), row);
  return it == rowOfTarget_.end() ? rowOfTarget_.size() : static_cast<std::size_t>(it - rowOfTarget_.begin());
}

std::string KLClassroomTransferViewController::rowDetail(std::size_t row) const {
  if (!transfer_) return ui::localized(chosen_[row] ? "Chosen" : "Left out");
  const std::size_t target = targetOfRow(row);
  // Catches the past-the-end result for a row that was left out, before it is used as an index.
  if (target >= transfer_->targets().size()) return ui::localized("Left out");
  const auto& t = transfer_->targets()[target];
  using Outcome = KLClassroomTransfer::Outcome;
  switch (t.outcome) {
  case Outcome::pending:
  case Outcome::running: {
    // Rounded the same way as in classroomTransferProgress, so the figure compared there is the
    // one shown here: 0.426 gives 43%.
    const int percent = static_cast<int>(std::lround(t.progress * 100.0f));
    std::string text = std::to_string(percent) + "%";
    // The file name is added only where it differs from the document's, that is, after the user
    // gave another name for this brailler.
    if (kind_ == Kind::store && t.name != name_) text += " · " + t.name;
    return text;
  }
  case Outcome::done: return ui::localized(kind_ == Kind::store ? "Stored" : "Embossed");
  case Outcome::failed:
  case Outcome::refused:
  case Outcome::cancelled: return outcomeText(t);
  }
  return {};
}

// The reason decides the text when there is one; with Reason::none the outcome alone picks a
// general wording, and whatever is neither refused nor cancelled reads as failed.
std::string KLClassroomTransferViewController::outcomeText(const KLClassroomTransfer::Target& t) const {
  using Reason = KLClassroomTransfer::Reason;
  switch (t.reason) {
  case Reason::linkLost: return ui::localized("Failed: the link was lost");
  case Reason::notConnected: return ui::localized("Failed: not connected");
  case Reason::notListed: return ui::localized("Failed: the brailler does not list the file");
  case Reason::refused: return ui::localized("Not sent: the brailler cannot take this text");
  case Reason::cancelled: return ui::localized("Cancelled: nothing was sent");
  case Reason::cancelledPart:
    return ui::localized(kind_ == Kind::store ? "Cancelled: nothing of it was kept"
                                              : "Cancelled: part of it was embossed");
  case Reason::none: break;
  }
  if (t.outcome == KLClassroomTransfer::Outcome::refused) return ui::localized("Not sent");
  if (t.outcome == KLClassroomTransfer::Outcome::cancelled) return ui::localized("Cancelled");
  return ui::localized("Failed");
}

int KLClassroomTransferViewController::numberOfRowsInSection(ui::TableView&, int section) {
  return section == kBraillers ? static_cast<int>(devices_.size()) : 1;
}

std::shared_ptr<ui::TableViewCell>
KLClassroomTransferViewController::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
  if (indexPath.section == kOptions) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::defaultStyle);
    cell->setText(ui::localized("The braillers translate"));
    cell->setAccessoryType(translate_ ? ui::CellAccessory::checkmark : ui::CellAccessory::none);
    return cell;
  }
  const auto row = static_cast<std::size_t>(indexPath.row);
  auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle);
  const auto& device = *devices_[row];
  std::string name = KLClassroomListController::nameText(device);
  if (auto student = KLClassroomListController::studentName(device)) name = *student + " · " + name;
  cell->setText(name);
  cell->setDetailText(rowDetail(row));
  // The checkmark follows chosen_ during and after the transfer too, so it keeps showing which
  // braillers were included.
  cell->setAccessoryType(chosen_[row] ? ui::CellAccessory::checkmark : ui::CellAccessory::none);
  // The checkmark is read as "checked": "Chosen" is not said once more.
  if (!transfer_ && chosen_[row]) cell->setAccessibleName(name);
  return cell;
}

std::string KLClassroomTransferViewController::titleForHeaderInSection(ui::TableView&, int section) {
  return section == kBraillers ? ui::localizedFormat("Braillers for “%s”", {name_}) : std::string();
}

void KLClassroomTransferViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                ui::IndexPath indexPath) {
  table.deselectRowAtIndexPath(indexPath);
  if (indexPath.section == kOptions) {
    toggleTranslation();
  } else {
    toggleChoice(static_cast<std::size_t>(indexPath.row));
  }
}

// Does nothing before the view is loaded, so the choice and transfer methods can be called without
// a visible table.
void KLClassroomTransferViewController::reloadDeviceRow(std::size_t row) {
  if (isViewLoaded())
    tableView().reloadRowsAtIndexPaths({ui::IndexPath{kBraillers, static_cast<int>(row)}},
                                       ui::RowAnimation::none);
}

// The order matters: the row mapping is built before the transfer can report anything, and the
// delegate is set before the name questions, the last of which starts the transfer. Setting
// transfer_ also makes a second call return at once, even while a question is still open.
void KLClassroomTransferViewController::startClicked() {
  if (transfer_) return;
  const auto chosen = chosenDevices();
  if (chosen.empty()) return;
  rowOfTarget_.clear();
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (chosen_[i]) rowOfTarget_.push_back(i);
  const bool translate = translate_ && !holdsBraille_;
  transfer_ = KLClassroomTransfer::create(
      kind_, chosen, name_, convert::textForBrailler(text_, holdsBraille_, translate), translate ? 2 : 0);
  transfer_->setDelegate(std::weak_ptr<KLClassroomTransferDelegate>(self()));
  if (startButton_) startButton_->setEnabled(false);
  askNextTakenName(transfer_->namesTaken());
}

// Takes the targets still in question and filters out the settled ones; with none left it starts
// the transfer, otherwise it asks about the first. For targets {0, 2}, Skip on 0 calls this again
// with {2}, and Replace on 2 calls it with an empty list, which starts the sending.
void KLClassroomTransferViewController::askNextTakenName(std::vector<std::size_t> taken) {
  // A name that is not usable on the brailler is asked for again, like a taken one.
  std::erase_if(taken, [&](std::size_t t) {
    // A target is settled when it is to be replaced, is no longer pending (skipped, for instance),
    // or has a usable name that its brailler does not hold. The check is made anew on each call,
    // so a name just typed is tested too.
    const auto& target = transfer_->targets()[t];
    return target.replace || target.outcome != KLClassroomTransfer::Outcome::pending ||
           (KLBTDevice::isSafeFileName(target.name) && !target.device->fileExists(target.name));
  });
  if (taken.empty()) {
    log::info(log::format("Classroom %s of \"%s\" on %zu braillers",
                          kind_ == Kind::store ? "store" : "emboss", name_.c_str(),
                          transfer_->targets().size()));
    // Refused targets receive nothing, so the announced number leaves them out: four targets with
    // one refused are announced as three.
    const std::size_t count =
        transfer_->targets().size() - transfer_->count(KLClassroomTransfer::Outcome::refused);
    const auto n = static_cast<std::int64_t>(count);
    ui::announce(
        ui::localizedCount(kind_ == Kind::store ? "classroom.sending" : "classroom.embossing", n, {name_}));
    transfer_->start();
    // Row by row, not a reload of the whole list: that would put the keyboard on its row anew, and
    // the focus speech would cut what is said about the first brailler.
    for (std::size_t row = 0; row < devices_.size(); ++row)
      reloadDeviceRow(row);
    return;
  }
  const std::size_t target = taken.front();
  const auto& t = transfer_->targets()[target];
  const std::string brailler = KLClassroomListController::nameText(*t.device);
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localized("4.4"),
      ui::localizedFormat("“%s” is already on %s. Store it there under another name, replace it, or skip "
                          "that brailler.",
                          {t.name, brailler}));
  // The text field's handler captures this copy rather than the reference t, so it does not depend
  // on the target's entry staying where it is.
  const std::string current = t.name;
  alert->addTextFieldWithConfigurationHandler([current](ui::TextField& field) {
    field.setText(current);
    field.setAccessibleName(ui::localized("File name on the brailler"));
  });
  std::weak_ptr<KLClassroomTransferViewController> weak = self();
  // The target asked about is the front of the filtered list, so passing on everything after the
  // first element moves to the next question.
  alert->addAction(ui::localized("Skip"), ui::AlertActionStyle::cancel,
                   [weak, taken, target](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->transfer_->skip(target);
                     me->askNextTakenName(std::vector<std::size_t>(taken.begin() + 1, taken.end()));
                   });
  alert->addAction(ui::localized("Replace"), ui::AlertActionStyle::destructive,
                   [weak, taken, target](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->transfer_->setReplace(target);
                     me->askNextTakenName(std::vector<std::size_t>(taken.begin() + 1, taken.end()));
                   });
  // Offered only when at least two targets are still open. Both answers apply to the targets left
  // in the list, not to those answered earlier, and then pass an empty list so that the transfer
  // starts without further questions.
  if (taken.size() > 1) {
    // The same answer for every brailler that holds the name, not one question each.
    alert->addAction(ui::localized("Replace on Every Brailler"), ui::AlertActionStyle::destructive,
                     [weak, taken](ui::AlertController&) {
                       auto me = weak.lock();
                       if (!me) return;
                       for (std::size_t i : taken)
                         me->transfer_->setReplace(i);
                       me->askNextTakenName({});
                     });
    alert->addAction(ui::localized("Skip Every Brailler"), ui::AlertActionStyle::defaultStyle,
                     [weak, taken](ui::AlertController&) {
                       auto me = weak.lock();
                       if (!me) return;
                       for (std::size_t i : taken)
                         me->transfer_->skip(i);
                       me->askNextTakenName({});
                     });
  }
  // Passes the whole list on, not the rest of it: the filter drops this target if its new name is
  // free, and otherwise it stays at the front.
  const int ok = alert->addAction(ui::localized("OK"), ui::AlertActionStyle::defaultStyle,
                                  [weak, taken, target](ui::AlertController& a) {
                                    auto me = weak.lock();
                                    if (!me) return;
                                    me->transfer_->setName(target, a.textOfField(0));
                                    // Asked again when the new name is taken as well.
                                    me->askNextTakenName(taken);
                                  });
  alert->setPreferredAction(ok);
  alert->show(this);
}

// The index is that of the target, not of the row. Reports that round to the same figure are
// dropped, so 0.421 followed by 0.424 draws 42% once and spares the list needless redraws.
void KLClassroomTransferViewController::classroomTransferProgress(std::size_t index, float progress) {
  if (index >= rowOfTarget_.size()) return;
  const std::size_t row = rowOfTarget_[index];
  const int percent = static_cast<int>(std::lround(progress * 100.0f));
  if (percent == shownPercent_[row]) return;
  shownPercent_[row] = percent;
  reloadDeviceRow(row);
}

// Redraws without looking at shownPercent_, because the outcome text replaces the percentage even
// when the figure has not changed.
void KLClassroomTransferViewController::classroomTransferEnded(std::size_t index) {
  if (index >= rowOfTarget_.size()) return;
  const std::size_t row = rowOfTarget_[index];
  reloadDeviceRow(row);
  ui::announce(KLClassroomListController::nameText(*devices_[row]) + ": " + rowDetail(row));
}

// The total counts every target, including refused and skipped ones, against those that ended as
// done. The left button becomes "Close" because close() now leaves the screen instead of
// cancelling.
void KLClassroomTransferViewController::classroomTransferFinished() {
  using Outcome = KLClassroomTransfer::Outcome;
  const std::size_t total = transfer_->targets().size();
  ui::announce(
      ui::localizedCount("classroom.done", static_cast<std::int64_t>(total),
                         {ui::formatNumber(static_cast<std::int64_t>(transfer_->count(Outcome::done)))}));
  if (auto* left = navigationItem().leftBarButtonItem().get()) left->setTitle(ui::localized("Close"));
}

// Does the same as the left button, and reports the key as handled even when it only cancelled the
// transfer and the screen stayed.
bool KLClassroomTransferViewController::handleCancelKey() {
  close();
  return true;
}

// Works in two steps: while a transfer is unfinished it cancels and keeps the screen, and only a
// later call, once finished() holds, dismisses it. With no transfer created yet it dismisses at
// once.
void KLClassroomTransferViewController::close() {
  if (transfer_ && !transfer_->finished()) {
    // Cancel stops every part still under way; the screen stays to say what became of each.
    transfer_->cancel();
    // Counted after cancel(), so the announcement covers the braillers that were already done when
    // the rest was stopped.
    const std::size_t total = transfer_->targets().size();
    const std::size_t done = transfer_->count(KLClassroomTransfer::Outcome::done);
    ui::announce(ui::localizedCount("classroom.cancelledDone", static_cast<std::int64_t>(total),
                                    {ui::formatNumber(static_cast<std::int64_t>(done))}));
    return;
  }
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

} // namespace klt
