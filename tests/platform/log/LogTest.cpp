/*
 * Checks the text of log lines by comparing whole lines, so a change to a tag or its spacing fails
 * here.
 */
#include "platform/log/Log.h"

#include <gtest/gtest.h>

TEST(Log, LinesCarryTheirTags) {
  klt::log::ScopedCapture capture;
  klt::log::info("KLBTDevice:init");
  klt::log::debug("sendCommand");
  klt::log::error(klt::log::format("%s [%d]", "bad", 7));
  EXPECT_EQ(capture.sink().lines(),
            (std::vector<std::string>{"[info] KLBTDevice:init", "[debug] sendCommand", "[***ERROR***] bad [7]"}));
}

TEST(Log, ApplicationDelegatePrefixNamesFunctionAndLine) {
  EXPECT_EQ(klt::log::formatLineAt("-[TAppDelegate startUp]", 42, klt::log::Level::Info, "ready"),
            "-[TAppDelegate startUp] [Line 42] [info] ready");
}

TEST(Log, FormatHandlesLongText) {
  std::string big(10000, 'x');
  // 10000 characters and the exclamation mark make 10001, so the result must not be cut to a
  // buffer of fixed size.
  EXPECT_EQ(klt::log::format("%s!", big.c_str()).size(), 10001u);
  EXPECT_EQ(klt::log::format("%s", ""), "");
}
