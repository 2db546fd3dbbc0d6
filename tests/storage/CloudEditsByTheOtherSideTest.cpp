// Names edited on one device reach the other and are never written back stale: two storage roots
// on one synced folder, each following it through its own folder query (as two devices on a
// network share). Waits are bounded and in real time: the kernel's file events come on their own.

#include "tests/storage/TwoRootsTest.h"

namespace klt::testing {
namespace {

class CloudEditsByTheOtherSideTest : public TwoRootsTest {
protected:
  // A user with a data folder, made on A and listed on both.
  std::string makeStudent() {
    auto made = a.users->addUserWithFirstName("Ann", "Lee", "Mrs L");
    const std::string u = made->folder();
    EXPECT_TRUE(until([&] { return a.user(u) && b.user(u); })) << "the user did not reach both";
    if (!a.user(u) || !b.user(u)) return u;
    a.user(u)->addFolderWithName("Maths");
    EXPECT_TRUE(until([&] { return a.user(u)->foldersCount() == 1 && b.user(u)->foldersCount() == 1; }));
    for (Device* d : {&a, &b})
      d->user(u)->setDelegate(d->browser);
    return u;
  }
};

TEST_F(CloudEditsByTheOtherSideTest, NamesEditedOnOneDeviceArriveAndAreNeverWrittenBackStale) {
  struct Case {
    const char* what;
    std::function<void(TandemUser&)> onA;
    // Made on B without letting B hear of A's edit first (nullptr: B edits nothing).
    std::function<void(TandemUser&)> onBBeforeHearing;
    // Made on B once it shows A's edit.
    std::function<void(TandemUser&)> onBAfterHearing;
    std::string file;
  };
  const std::vector<Case> cases{
      {"a first name edited on A", [](TandemUser& u) { u.setFirstName("Anna"); }, nullptr, nullptr,
       "Anna\nLee\nMrs L\n"},
      {"then a last name edited on B", [](TandemUser& u) { u.setFirstName("Anna"); }, nullptr,
       [](TandemUser& u) { u.setLastName("Li"); }, "Anna\nLi\nMrs L\n"},
      {"B edits before it heard of A's edit", [](TandemUser& u) { u.setFirstName("Anna"); },
       [](TandemUser& u) { u.setDisplayName("Ms L"); }, nullptr, "Anna\nLee\nMs L\n"},
      {"both edit the same name: the later edit holds", [](TandemUser& u) { u.setFirstName("Anna"); },
       [](TandemUser& u) { u.setFirstName("Annie"); }, nullptr, "Annie\nLee\nMrs L\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string u = makeStudent();
    ASSERT_TRUE(a.user(u) && b.user(u));
    auto onA = a.user(u), onB = b.user(u);
    b.delegate->events.clear();
    c.onA(*onA);
    drain(); // A's save has run; B's query waits for the clock to move on
    if (c.onBBeforeHearing) {
      c.onBBeforeHearing(*onB);
      drain();
    }
    if (c.onBAfterHearing) {
      ASSERT_TRUE(until([&] { return onB->firstName() == "Anna"; })) << shownNames(*onB);
      c.onBAfterHearing(*onB);
      drain();
    }
    const std::string expected = c.file;
    EXPECT_TRUE(until([&] { return read(onA->fileURL()) == expected; })) << read(onA->fileURL());
    // Both devices show what the file holds.
    auto shown = [&](const TandemUser& x) { return x.userFileData() == expected; };
    EXPECT_TRUE(until([&] { return shown(*onA) && shown(*onB); }))
        << shownNames(*onA) << " / " << shownNames(*onB);
    EXPECT_NE(std::find(b.delegate->events.begin(), b.delegate->events.end(), "dataChanged " + u),
              b.delegate->events.end())
        << "B's users screen was told";
  }
}

TEST_F(CloudEditsByTheOtherSideTest, AFolderRenamedOnOneDeviceIsRenamedOnTheOther) {
  const std::string u = makeStudent();
  ASSERT_TRUE(a.user(u) && b.user(u));
  auto folderOnB = b.user(u)->folderAtIndex(0);
  ASSERT_TRUE(folderOnB);
  b.browser->events.clear();
  a.user(u)->folderAtIndex(0)->setName("Algebra");
  ASSERT_TRUE(until([&] { return folderOnB->name() == "Algebra"; })) << folderOnB->name().value_or("<none>");
  EXPECT_EQ(b.browser->events, std::vector<std::string>{"folderUpdated 0"});
  EXPECT_EQ(read(folderOnB->url() / "folder.dat"), "Algebra\n");
  // Renamed back on B: A follows.
  auto folderOnA = a.user(u)->folderAtIndex(0);
  folderOnB->setName("Maths");
  EXPECT_TRUE(until([&] { return folderOnA->name() == "Maths"; }));
}

} // namespace
} // namespace klt::testing
