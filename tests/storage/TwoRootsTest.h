#pragma once
// Two storage roots on one synced folder, each following it through its own folder query, as two
// machines on a network share. Waits are bounded and in real time: the kernel's file events come on
// their own.

#include "tests/storage/CloudPeer.h"

namespace klt::testing {

class TwoRootsTest : public StorageTest {
protected:
  struct Device {
    std::shared_ptr<TandemStorage> storage;
    std::shared_ptr<TandemUsers> users;
    std::shared_ptr<ReloadingUsersDelegate> delegate = std::make_shared<ReloadingUsersDelegate>();
    std::shared_ptr<RecordingFilesDelegate> browser = std::make_shared<RecordingFilesDelegate>();
    std::shared_ptr<TandemUser> user(const std::string& folder) const {
      return users->findUserWithURL(users->url() / folder);
    }
  };

  void SetUp() override {
    StorageTest::SetUp();
    container = root / "cloud";
    fs::create_directories(container / "Documents");
    files::UbiquityContainer::setCurrent(std::make_shared<files::UbiquityContainer>(container));
    for (Device* d : {&a, &b}) {
      d->storage = TandemStorage::initWithURL(container / "Documents");
      ASSERT_TRUE(d->storage && d->storage->isUbiquitous());
      d->users = d->storage->activeUsers();
      d->users->setDelegate(d->delegate);
      d->users->startQuery();
    }
    ASSERT_TRUE(until([&] { return a.users->contentGathered() && b.users->contentGathered(); }));
  }
  void TearDown() override {
    for (Device* d : {&a, &b})
      if (d->users) d->users->stopQuery();
    drain();
    a = {};
    b = {};
    files::UbiquityContainer::setCurrent(nullptr);
    StorageTest::TearDown();
  }
  bool until(const std::function<bool()>& pred, double seconds = 20) {
    return pumpUntil(*loop, pred, seconds);
  }

  fs::path container;
  Device a, b;
};

} // namespace klt::testing
