#pragma once
// The three process-wide references the screens share. Main thread only, so no lock.

#include <memory>

namespace klt {

class KLBTDevice;
class TandemStorage;
class TandemUser;
namespace ui {
class TabBarController;
}

class TGlobals {
public:
  TGlobals() = delete;

  static std::shared_ptr<TandemStorage> tandemStorage();
  static void setTandemStorage(std::shared_ptr<TandemStorage> storage);

  // The root controller: screens present modal screens from it and raise action sheets over it.
  static std::shared_ptr<ui::TabBarController> tabBarController();
  static void setTabBarController(std::shared_ptr<ui::TabBarController> controller);

  // The user whose documents are open; nothing while a users list is on screen.
  static std::shared_ptr<TandemUser> currentActiveUser();
  static void setCurrentActiveUser(std::shared_ptr<TandemUser> user);

  // The one device object (sharedDevice), made at launch and kept for the whole process.
  static std::shared_ptr<KLBTDevice> sharedDevice();
  static void setSharedDevice(std::shared_ptr<KLBTDevice> device);
};

} // namespace klt
