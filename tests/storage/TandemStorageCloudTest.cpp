// The storage root switching between the local Documents folder and the cloud folder.

#include "tests/storage/CloudTestSupport.h"

namespace klt::testing {
namespace {

class TandemStorageCloudTest : public CloudStorageTest {};

TEST_F(TandemStorageCloudTest, SetStoreURLSwitchesBetweenLocalAndCloudLists) {
  EXPECT_EQ(TandemStorage::ubiquotusStorageURL(), cloudRoot / "Documents");
  ASSERT_TRUE(users->monitor());
  put(std::string(kUser1) + "/user.txt", "Cloud\nUser\n\n");
  start();
  ASSERT_EQ(users->users().size(), 1u);

  fs::path local = root / "local";
  writeUser("local/ActiveUsers", kUser2, "Local\nUser\n\n");
  storage->setStoreURL(local);
  EXPECT_FALSE(storage->isUbiquitous());
  auto localUsers = storage->activeUsers();
  EXPECT_NE(localUsers, users);
  EXPECT_FALSE(localUsers->monitor());
  EXPECT_TRUE(localUsers->contentGathered());
  ASSERT_EQ(localUsers->users().size(), 1u);
  EXPECT_EQ(localUsers->users()[0]->folder(), kUser2);
  // The old cloud list no longer follows the cloud: a screen that still holds it sees no change.
  EXPECT_FALSE(users->monitor()->isMonitoring());
  cloud->remove(at(std::string(kUser1) + "/user.txt"));
  drain();
  EXPECT_EQ(users->users().size(), 1u);
  EXPECT_TRUE(fs::exists(at(kUser1)));

  storage->setStoreURL(*TandemStorage::ubiquotusStorageURL());
  EXPECT_TRUE(storage->isUbiquitous());
  auto cloudUsers = storage->activeUsers();
  EXPECT_FALSE(cloudUsers->contentGathered());
  EXPECT_TRUE(cloudUsers->users().empty()); // empty until its monitor runs
  cloudUsers->startQuery();
  put(std::string(kUser2) + "/user.txt", "Second\nCloud\n\n");
  drain();
  EXPECT_TRUE(cloudUsers->contentGathered());
  ASSERT_EQ(cloudUsers->users().size(), 1u);
  EXPECT_EQ(cloudUsers->users()[0]->folder(), kUser2);
  cloudUsers->stopQuery();
}

TEST_F(TandemStorageCloudTest, AListWhoseMonitorIsRefusedStaysEmptyAndNothingCrashes) {
  // The cloud folder setting changed under a storage that still points into the old one.
  files::UbiquityContainer::setCurrent(
      std::make_shared<files::UbiquityContainer>(root / "other-cloud", cloud));
  auto archived = storage->archivedUsers();
  EXPECT_TRUE(archived->isUbiquitous());
  EXPECT_FALSE(archived->monitor());
  EXPECT_TRUE(logs.sink().contains("parent property must be an ubiquitous item"));
  archived->startQuery();
  drain();
  EXPECT_TRUE(archived->users().empty());
  EXPECT_FALSE(archived->contentGathered());
  archived->stopQuery();
}

} // namespace
} // namespace klt::testing
