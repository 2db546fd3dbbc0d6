/*
 * Holds the process-wide references in one struct, which every getter and setter reaches through
 * globals(). A getter hands out its own shared_ptr, so an object a caller still holds outlives its
 * replacement here. Each reference is empty until its setter runs, so callers must allow for null.
 */
#include "screens/TGlobals.h"

namespace klt {

namespace {

struct Globals {
  std::shared_ptr<TandemStorage> storage;
  std::shared_ptr<ui::TabBarController> tabBar;
  std::shared_ptr<TandemUser> user;
  std::shared_ptr<KLBTDevice> device;
};

// Built on the first call, whichever accessor makes it.
Globals& globals() {
  static Globals g;
  return g;
}

} // namespace

std::shared_ptr<TandemStorage> TGlobals::tandemStorage() { return globals().storage; }
void TGlobals::setTandemStorage(std::shared_ptr<TandemStorage> storage) {
  globals().storage = std::move(storage);
}

std::shared_ptr<ui::TabBarController> TGlobals::tabBarController() { return globals().tabBar; }
void TGlobals::setTabBarController(std::shared_ptr<ui::TabBarController> controller) {
  globals().tabBar = std::move(controller);
}

std::shared_ptr<TandemUser> TGlobals::currentActiveUser() { return globals().user; }
void TGlobals::setCurrentActiveUser(std::shared_ptr<TandemUser> user) { globals().user = std::move(user); }

std::shared_ptr<KLBTDevice> TGlobals::sharedDevice() { return globals().device; }
void TGlobals::setSharedDevice(std::shared_ptr<KLBTDevice> device) { globals().device = std::move(device); }

} // namespace klt
