// Stopping a store or an emboss part way, and listings that wait for a transfer.

#include "device/KLBTDevice.h"
#include "device/KLDeviceTables.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace klt {

std::vector<std::uint8_t> KLBTDevice::commandBytes(std::string_view command) const {
  return klOutDataFromString(framedCommand(command), klKeyboardLanguage());
}

double KLBTDevice::estimatedSendSeconds(std::size_t bytes) const {
  const std::size_t writes = (bytes + ble::kMaxWriteLength - 1) / ble::kMaxWriteLength;
  return static_cast<double>(writes) * writeInterval_;
}

KLCancelOutcome KLBTDevice::cancelTransfer() {
  KLCancelOutcome outcome;
  if (!plan_.active()) {
    if (currentCommand_ != CommandPR) return outcome;
    // The brailler sends the whole file whatever happens: it is taken in and dropped, so none of it
    // reaches a screen as typing, and the switches are set back at its end as always.
    log::info("cancelTransfer: the file read runs out and its text is dropped");
    klDownloadDelegate_ = nullptr;
    outcome.what = KLCancelOutcome::What::readStopped;
    return outcome;
  }
  const KLTransferPlan plan = plan_;
  const std::uint64_t written = transport_.writtenBytes();
  const std::uint64_t done = plan.kind == KLTransferPlan::Kind::store ? plan.closingEnd : plan.contentEnd;
  if (written >= done) {
    outcome.what = KLCancelOutcome::What::tooLate;
    return outcome;
  }
  // What still goes out of the transfer: up to where the link is, or the end of a command half written.
  std::uint64_t keep = std::max(written, plan.start);
  for (const auto& [begin, end] : plan.commands)
    if (begin < keep && keep < end) keep = end;
  const auto contentOut =
      static_cast<double>(std::clamp(keep, plan.contentBegin, plan.contentEnd) - plan.contentBegin);
  const auto contentSize = static_cast<double>(plan.contentEnd - plan.contentBegin);
  outcome.fractionSent = contentSize > 0 ? contentOut / contentSize : 0.0;

  std::vector<std::string> after;
  const bool opened = plan.kind == KLTransferPlan::Kind::store && keep > plan.openingBegin;
  if (opened) {
    after.push_back(plan.closing);
    after.push_back(std::string(tables::kCmdS1Off));
  }
  if (plan.kind == KLTransferPlan::Kind::store && keep > plan.start)
    after.push_back(std::string(tables::kCmdEMOn));
  if (plan.feBegin >= 0 && keep > static_cast<std::uint64_t>(plan.feBegin))
    after.push_back(std::string(tables::kCmdFE));
  if (plan.advBegin >= 0 && keep > static_cast<std::uint64_t>(plan.advBegin))
    after.push_back(std::string(tables::kCmdADV));
  // The part of a file that made it is not a document anyone asked for.
  if (opened) {
    std::string del(tables::kCmdDEL);
    del.replace(del.find("%@"), 2, plan.name);
    after.push_back(del);
  }

  const std::vector<std::uint8_t> queued = transport_.queuedContents();
  std::vector<std::uint8_t> rebuilt(queued.begin(),
                                    queued.begin() + static_cast<std::ptrdiff_t>(keep - written));
  for (const std::string& command : after) {
    log::debug(log::format("sendCommand: %s - cancel", command.c_str()));
    const auto bytes = commandBytes(command);
    rebuilt.insert(rebuilt.end(), bytes.begin(), bytes.end());
  }
  // What others queued behind the transfer still goes.
  if (plan.end > written)
    rebuilt.insert(rebuilt.end(), queued.begin() + static_cast<std::ptrdiff_t>(plan.end - written),
                   queued.end());
  plan_ = {};
  transport_.dropUpload();
  if (opened) {
    auto it = std::find_if(files_.rbegin(), files_.rend(),
                           [&](const KLFileData& f) { return f.name() == plan.name; });
    if (it != files_.rend()) files_.erase(std::next(it).base());
  }
  outcome.what = keep > (plan.kind == KLTransferPlan::Kind::store ? plan.openingBegin : plan.contentBegin)
                     ? KLCancelOutcome::What::stopped
                     : KLCancelOutcome::What::notStarted;
  log::info(log::format("cancelTransfer: %s stopped with %.0f%% of its text sent",
                        plan.kind == KLTransferPlan::Kind::store ? "a store" : "an emboss",
                        outcome.fractionSent * 100));
  transport_.replaceQueued(rebuilt);
  notifyObservers(&KLDeviceObserver::klDeviceTransferChanged);
  return outcome;
}

void KLBTDevice::transferEnded() {
  if (plan_.active() || currentCommand_ == CommandPR) return;
  if (dirDeferred_ && currentCommand_ != CommandDIR) startDeferredListing();
}

void KLBTDevice::startDeferredListing() {
  dirDeferred_ = false;
  sendWaitCommand(CommandDIR);
}

} // namespace klt
