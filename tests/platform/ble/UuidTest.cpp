/*
 * Checks how Bluetooth UUID text is parsed, printed and compared. Short hex, with or without a 0x
 * prefix, and the dashed long form lead to one value, which prints back in long or short form. Bad
 * text takes one of two paths: fromString returns an empty optional, while of logs the text and
 * returns the nil UUID.
 */
#include "platform/ble/Uuid.h"

#include "platform/log/Log.h"

#include <gtest/gtest.h>

using klt::ble::Uuid;

TEST(Uuid, FormsParseToTheirLongForm) {
  struct Case {
    const char* text;
    const char* longForm;
    const char* shortForm; // toString()
  };
  // Input may be in either case, but long output is lower case and short output upper case. Eight
  // digits shorten only when the upper four are zero: 0x0000ABCD gives ABCD, while 12345678 stays
  // long.
  const Case cases[] = {
      {"1800", "00001800-0000-1000-8000-00805f9b34fb", "1800"},
      {"0x1800", "00001800-0000-1000-8000-00805f9b34fb", "1800"},
      {"0X1800", "00001800-0000-1000-8000-00805f9b34fb", "1800"},
      {"180D", "0000180d-0000-1000-8000-00805f9b34fb", "180D"},
      {"180d", "0000180d-0000-1000-8000-00805f9b34fb", "180D"},
      {"0000", "00000000-0000-1000-8000-00805f9b34fb", "0000"},
      {"12345678", "12345678-0000-1000-8000-00805f9b34fb", "12345678-0000-1000-8000-00805f9b34fb"},
      {"0x0000ABCD", "0000abcd-0000-1000-8000-00805f9b34fb", "ABCD"},
      {"00001800-0000-1000-8000-00805F9B34FB", "00001800-0000-1000-8000-00805f9b34fb", "1800"},
      {"1E45E5BB-96E5-4E33-B85C-BDB98386A703", "1e45e5bb-96e5-4e33-b85c-bdb98386a703",
       "1e45e5bb-96e5-4e33-b85c-bdb98386a703"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto uuid = Uuid::fromString(c.text);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->toLongString(), c.longForm);
    EXPECT_EQ(uuid->toString(), c.shortForm);
    // Printing must not lose anything: 0x1800 prints as 1800, which has to parse to an equal
    // value.
    EXPECT_EQ(Uuid::fromString(uuid->toString()), uuid); // round trip
  }
}

TEST(Uuid, EqualAcrossForms) {
  const auto a = Uuid::of("1800");
  EXPECT_EQ(a, Uuid::of("0x1800"));
  EXPECT_EQ(a, Uuid::of("00001800-0000-1000-8000-00805f9b34fb"));
  EXPECT_EQ(a, Uuid::fromShort(0x1800));
  EXPECT_EQ(a, Uuid::of(klt::ble::kGenericAccessProfileString));
  // Equal values must hash alike, or an unordered container would miss a key that was written in
  // another form.
  EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(Uuid::of("0x1800")));
  EXPECT_NE(a, Uuid::of("180D"));
  EXPECT_NE(a, Uuid::of("00001800-0000-1000-8000-00805f9b34fc")); // off the base UUID
  EXPECT_EQ(a.shortValue(), 0x1800u);
  // Only the last digit differs from the base UUID, and that is enough to leave no short value.
  EXPECT_FALSE(Uuid::of("00001800-0000-1000-8000-00805f9b34fc").shortValue());
  EXPECT_FALSE(a.isNil());
  EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, TextThatIsNotAUuidGivesNothing) {
  const char* bad[] = {"",
                       "180",
                       "18000",
                       "0x",
                       "0x180",
                       "0x18G0",
                       "G800",
                       " 1800",
                       "1800 ",
                       "x1800",
                       "1e45e5bb-96e5-4e33-b85c-bdb98386a70",    // one digit short
                       "1e45e5bb-96e5-4e33-b85c-bdb98386a7033",  // one digit long
                       "1e45e5bb_96e5-4e33-b85c-bdb98386a703",   // wrong separator
                       "1e45e5bb-96e54-e33-b85c-bdb98386a703",   // separator misplaced
                       "{1e45e5bb-96e5-4e33-b85c-bdb98386a703}", // braces
                       "1e45e5bb96e54e33b85cbdb98386a703",       // no separators
                       "zz45e5bb-96e5-4e33-b85c-bdb98386a703"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Uuid::fromString(text).has_value());
  }
}

TEST(Uuid, OfBadTextLogsAndGivesTheNilUuid) {
  // The capture has to exist before the call below, or the logged text would not land in its sink.
  klt::log::ScopedCapture capture;
  EXPECT_TRUE(Uuid::of("not a uuid").isNil());
  EXPECT_TRUE(capture.sink().contains("not a uuid"));
}
