#pragma once
// The process-wide references the product keeps, for the code that is not handed them yet. Main
// thread only, so no lock.

#include <memory>

namespace klt {

class KLBTDevice;
class TandemStorage;

class TGlobals {
public:
  TGlobals() = delete;

  static std::shared_ptr<TandemStorage> tandemStorage();
  static void setTandemStorage(std::shared_ptr<TandemStorage> storage);

  // The one device object (sharedDevice), made at launch and kept for the whole process.
  static std::shared_ptr<KLBTDevice> sharedDevice();
  static void setSharedDevice(std::shared_ptr<KLBTDevice> device);
};

} // namespace klt
