#pragma once
// The roles through which KLBTDevice reports to the screens. Held strongly by the device.

#include <cstdint>
#include <string>

namespace klt {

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

} // namespace klt
