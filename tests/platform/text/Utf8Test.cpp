/*
 * Checks UTF-8 validation, decoding and encoding, and the conversions to and from UTF-16 and raw
 * bytes, against hand-written sequences. The strict calls refuse bad input as a whole; the lossy
 * ones put U+FFFD in place of each broken piece and carry on.
 */
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace klt::text;

TEST(Utf8, Validity) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC3\xA9", true},                 // é
      {"\xE2\x82\xAC", true},             // €
      {"\xF0\x9F\x98\x80", true},         // U+1F600
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true}, // U+D7FF, U+E000 around the surrogates
      {"\xC0\xAF", false},                // overlong '/'
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false}, // surrogates
      {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false}, // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false}, // lone continuation
      {"\xE2\x82", false},
      {"abcdefgh\xC3", false}, // truncated after a run of ASCII
      {"abcdefgh\xC3\xA9", true},
      {"\xC3"
       "abcdefgh",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    const std::vector<std::uint8_t> raw(c.bytes.begin(), c.bytes.end());
    // Must agree with isValidUtf8 on every row: no value for bad bytes, the same bytes back for
    // good ones.
    const auto text = utf8FromBytes(raw);
    EXPECT_EQ(text.has_value(), c.valid);
    if (text) {
      EXPECT_EQ(*text, c.bytes);
    }
  }
}

TEST(Utf8, InvalidSequencesDecodeToOneReplacementEach) {
  // E2 82 begins a possible character and counts once when cut short. ED A0 can begin none, so
  // each byte of ED A0 80 is replaced singly.
  const std::pair<std::string_view, std::u32string> cases[] = {
      {"a\xE2\x82"
       "b",
       U"a\uFFFDb"},
      {"\xF0\x9F\x98x", U"\uFFFDx"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xC3\xA9\xFF\xE2\x82\xAC", U"é\uFFFD€"},
  };
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(decodeUtf8(in), expected) << testing::PrintToString(std::string(in));
}

TEST(Utf8, EncodeBoundariesAndBadCodePoints) {
  // Both sides of each step in encoded length, and of the surrogate gap: 25 bytes in total.
  const std::u32string boundaries = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string encoded = encodeUtf8(boundaries);
  EXPECT_EQ(encoded.size(), 1u + 2 + 2 + 3 + 3 + 3 + 3 + 4 + 4);
  EXPECT_TRUE(isValidUtf8(encoded));
  EXPECT_EQ(decodeUtf8(encoded), boundaries);
  EXPECT_EQ(encodeUtf8(std::u32string{0xD800, U'a', 0x110000}), "\uFFFDa\uFFFD");
}

TEST(Utf8, Utf16RoundTrip) {
  const std::string text = "aé€\U0001F600中";
  const std::u16string units = toUtf16(text);
  // U+1F600 lies above U+FFFF and takes two units: 0xF600 over 0x10000 splits into 0x3D and 0x200,
  // giving D83D DE00.
  EXPECT_EQ(units, (std::u16string{0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x4E2D}));
  EXPECT_EQ(fromUtf16(units), text);
  // Lone surrogates in either order, and invalid UTF-8 going in, become U+FFFD.
  EXPECT_EQ(fromUtf16(std::u16string{0xD800, u'a', 0xDC00, 0xDE00, 0xD83D}), "\uFFFDa\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(toUtf16("x\xFF"), (std::u16string{u'x', 0xFFFD}));
}

TEST(Utf8, AsciiFromBytes) {
  // Each byte above 0x7F gives its own U+FFFD.
  const std::vector<std::uint8_t> raw = {'O', 'K', 0x80, 0xFF};
  EXPECT_EQ(asciiFromBytes(raw), "OK\uFFFD\uFFFD");
}
