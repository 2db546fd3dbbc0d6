/*
 * Checks the order in which Observers reaches its listeners and which of them counts as the front,
 * as they join, rejoin, leave or are destroyed. Each Listener writes its name into a vector shared
 * by the test, so the vector's contents are the order of the calls.
 */
#include "platform/runloop/Observers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klt {
namespace {

struct Listener {
  explicit Listener(std::string n, std::vector<std::string>& heard) : name(std::move(n)), log(heard) {}
  void hear() { log.push_back(name); }
  std::string name;
  std::vector<std::string>& log;
};

TEST(ObserversTest, AllHearInJoiningOrderAndTheLastToJoinIsTheFront) {
  std::vector<std::string> heard;
  auto a = std::make_shared<Listener>("a", heard);
  auto b = std::make_shared<Listener>("b", heard);
  auto c = std::make_shared<Listener>("c", heard);
  Observers<Listener> observers;
  observers.add(a);
  observers.add(b);
  observers.add(c);
  observers.add(a); // joins again: now the front, and heard once
  observers.toAll([](Listener& l) { l.hear(); });
  EXPECT_EQ(heard, (std::vector<std::string>{"b", "c", "a"}));
  heard.clear();
  observers.toFront([](Listener& l) { l.hear(); });
  EXPECT_EQ(heard, (std::vector<std::string>{"a"}));

  heard.clear();
  // The test held the last strong reference, so this shows that the list itself does not keep a
  // listener alive.
  a.reset(); // gone: the front passes to the one before it
  observers.remove(b.get());
  observers.toAll([](Listener& l) { l.hear(); });
  observers.toFront([](Listener& l) { l.hear(); });
  // Only c is left, heard once from toAll and once from toFront.
  EXPECT_EQ(heard, (std::vector<std::string>{"c", "c"}));

  observers.set(b);
  EXPECT_EQ(observers.front().lock(), b);
  observers.set({});
  EXPECT_TRUE(observers.front().expired());
}

TEST(ObserversTest, AListenerMayLeaveWhileItIsTold) {
  std::vector<std::string> heard;
  Observers<Listener> observers;
  auto a = std::make_shared<Listener>("a", heard);
  auto b = std::make_shared<Listener>("b", heard);
  observers.add(a);
  observers.add(b);
  // a leaves during its own call, and b must still be reached: the removal may not upset the walk.
  observers.toAll([&](Listener& l) {
    l.hear();
    observers.remove(&l);
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));
  heard.clear();
  observers.toAll([](Listener& l) { l.hear(); });
  EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace klt
