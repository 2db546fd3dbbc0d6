#pragma once
// The roles through which KLBTDevice reports to the screens. Held strongly by the device.

#include <cstdint>
#include <string>

namespace klt {

class KLBTDevice;

class KLDataDelegate {
public:
  virtual ~KLDataDelegate() = default;
  // What the brailler's user typed, decoded, while no command is pending.
  virtual void KL_newDataReceived(const std::string& text) = 0;
};

class KLDeviceStateDelegate {
public:
  virtual ~KLDeviceStateDelegate() = default;
  // 0 failed or lost, 1 connected and identified, 2 disconnected.
  virtual void kelbourneDeviceStateChanged(std::int32_t state) = 0;
};

class KLDownloadFileDelegate {
public:
  virtual ~KLDownloadFileDelegate() = default;
  virtual void klDownloadProgress(float progress) = 0;
  virtual void klFileDownloaded(const std::string& text) = 0;
  // The read ended without the file: the answer broke the size or time limit. Instead of
  // klFileDownloaded, once.
  virtual void klFileDownloadFailed() {}
};

class KLUploadFileDelegate {
public:
  virtual ~KLUploadFileDelegate() = default;
  virtual void klUploadProgress(float progress) = 0;
  // The brailler acknowledged every write of the store (or emboss) without an error. A link that
  // ends first, or a refused write, reports no upload.
  virtual void klFileUploaded() = 0;
};

// Hears what happens to a device without taking one of the roles above, so any number can listen
// beside the screen that holds them (a list of several braillers). Held weakly; each call comes
// after the role's own report.
class KLDeviceObserver {
public:
  virtual ~KLDeviceObserver() = default;
  // A connection attempt began.
  virtual void klDeviceConnecting(KLBTDevice&) {}
  // The brailler said what it is (firmware, serial number, model).
  virtual void klDeviceIdentified(KLBTDevice&) {}
  // The value the state delegate was given.
  virtual void klDeviceStateChanged(KLBTDevice&, std::int32_t) {}
  // A store, emboss or file read began, moved on or ended.
  virtual void klDeviceTransferChanged(KLBTDevice&) {}
  // The open link dropped without being asked to.
  virtual void klDeviceLinkLost(KLBTDevice&) {}
};

} // namespace klt
