/*
 * Keeps two shared references in one static object; getters hand out copies, setters replace them.
 */
#include "screens/TGlobals.h"

namespace klt {

namespace {

struct Globals {
  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<KLBTDevice> device;
};

Globals& globals() {
  // Made on the first call, so it is ready even for other files' static initialisers.
  static Globals g;
  return g;
}

} // namespace

std::shared_ptr<TandemStorage> TGlobals::tandemStorage() { return globals().storage; }
void TGlobals::setTandemStorage(std::shared_ptr<TandemStorage> storage) {
  globals().storage = std::move(storage);
}

std::shared_ptr<KLBTDevice> TGlobals::sharedDevice() { return globals().device; }
void TGlobals::setSharedDevice(std::shared_ptr<KLBTDevice> device) { globals().device = std::move(device); }

} // namespace klt
