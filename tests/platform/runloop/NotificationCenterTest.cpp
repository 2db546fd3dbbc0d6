/*
 * Checks that a post reaches the observers of its name, that an observer tied to one sender hears
 * that sender alone, and that removal takes effect at once, even during a post.
 */
#include "platform/runloop/NotificationCenter.h"

#include <gtest/gtest.h>

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsAfterRemoval) {
  klt::NotificationCenter center;
  int a = 0, b = 0, senderA = 0, senderB = 0;
  std::vector<std::string> got;
  center.addObserver(&a, "X", [&](const klt::Notification& n) { got.push_back("a:" + std::any_cast<std::string>(n.userInfo)); });
  // The last argument limits b to senderB, so post "1" reaches a alone and post "3" reaches both.
  center.addObserver(&b, "X", [&](const klt::Notification&) { got.push_back("b"); }, &senderB);
  center.post("X", &senderA, std::string("1"));
  center.post("Y", &senderA, std::string("2"));
  center.post("X", &senderB, std::string("3"));
  EXPECT_EQ(got, (std::vector<std::string>{"a:1", "a:3", "b"}));
  center.removeObserver(&a);
  got.clear();
  center.post("X", &senderB, std::string("4"));
  EXPECT_EQ(got, (std::vector<std::string>{"b"}));
}

TEST(NotificationCenter, AnObserverRemovedWhileHandlingIsNotCalled) {
  klt::NotificationCenter center;
  int a = 0, b = 0;
  bool bCalled = false;
  // a must be registered first: it runs first and removes b before b's turn.
  center.addObserver(&a, "X", [&](const klt::Notification&) { center.removeObserver(&b); });
  center.addObserver(&b, "X", [&](const klt::Notification&) { bCalled = true; });
  center.post("X");
  EXPECT_FALSE(bCalled);
}
