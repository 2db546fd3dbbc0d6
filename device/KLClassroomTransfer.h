#pragma once
// One document stored (or embossed) on several braillers at once. Every brailler's link works on
// its own, so the transfers run side by side; each one's progress and outcome is reported on its
// own. A brailler whose link ends before it acknowledged the whole transfer fails, once, and the
// others go on. A store is done only when that brailler lists the file under its name.

#include "device/KLBTDevice.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLClassroomTransferDelegate {
public:
  virtual ~KLClassroomTransferDelegate() = default;
  virtual void classroomTransferProgress(std::size_t index, float progress) {}
  // The target at `index` ended: done, or failed / refused.
  virtual void classroomTransferEnded(std::size_t index) {}
  // Every target has ended.
  virtual void classroomTransferFinished() {}
};

class KLClassroomTransfer : public std::enable_shared_from_this<KLClassroomTransfer> {
  struct Token {};

public:
  enum class Kind { store, emboss };
  enum class Outcome { pending, running, done, failed, refused, cancelled };
  // Why a target failed, was refused or was cancelled.
  enum class Reason { none, linkLost, notConnected, refused, notListed, cancelled, cancelledPart };
  struct Target {
    std::shared_ptr<KLBTDevice> device;
    std::string name; // the file name on that brailler (store), one it can list back
    float progress = 0.0f;
    Outcome outcome = Outcome::pending;
    Reason reason = Reason::none;
    bool replace = false; // its file of that name is deleted first
    bool verifying = false; // sent whole, waiting for the listing to show it
  };

  // `name` is the file name on every brailler, until setName gives one brailler another.
  static std::shared_ptr<KLClassroomTransfer> create(Kind kind,
                                                     std::vector<std::shared_ptr<KLBTDevice>> devices,
                                                     std::string name, std::string content,
                                                     std::int32_t translation);
  KLClassroomTransfer(Token, Kind kind, std::vector<std::shared_ptr<KLBTDevice>> devices, std::string name,
                      std::string content, std::int32_t translation);
  ~KLClassroomTransfer();
  KLClassroomTransfer(const KLClassroomTransfer&) = delete;
  KLClassroomTransfer& operator=(const KLClassroomTransfer&) = delete;

  void setDelegate(std::weak_ptr<KLClassroomTransferDelegate> delegate) { delegate_ = std::move(delegate); }

  // Targets whose brailler already holds a file of its name (store only): ask on those alone.
  std::vector<std::size_t> namesTaken() const;
  // The name is made one that brailler can store and list back.
  void setName(std::size_t index, std::string name);
  // The target's file of its name is replaced (deleted just before the store).
  void setReplace(std::size_t index);
  // Leaves a target out before the start (it ends as refused, nothing sent).
  void skip(std::size_t index);

  // Sends to every target at once. While running, each device's upload delegate is this
  // transfer's and its state reports pass through to the delegate it had.
  void start();

  // Stops every part still under way, each cleanly (see KLBTDevice::cancelTransfer); what is done
  // stays done. Targets not started yet are cancelled too.
  void cancel();

  const std::vector<Target>& targets() const { return targets_; }
  bool finished() const;
  std::size_t count(Outcome outcome) const;

private:
  class Watch;
  void progress(std::size_t index, float value);
  void end(std::size_t index, Outcome outcome, Reason reason = Reason::none);
  // Sent whole: done once that brailler's listing shows the file.
  void verify(std::size_t index);
  // Every device gets its own delegates back (at the end, or when the transfer is dropped).
  void releaseDevices();
  void reportIfFinished();

  Kind kind_;
  std::string content_;
  std::int32_t translation_;
  std::vector<Target> targets_;
  std::vector<std::shared_ptr<Watch>> watches_;
  std::weak_ptr<KLClassroomTransferDelegate> delegate_;
  bool started_ = false;
  bool finishReported_ = false;
};

} // namespace klt
