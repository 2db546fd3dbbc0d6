#include "simulator/BraillerCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using klt::simulator::BraillerCharset;

namespace {
std::string str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
} // namespace

// Typed text leaves the brailler as the bytes the device reads back as that text.
TEST(BraillerCharset, EncodesAndDecodesByLanguage) {
  struct Row {
    int language;
    std::string utf8;
    std::string brailler;
  };
  const std::vector<Row> rows = {
      {2, "\xC3\xA9", "\x82"},              // English é
      {2, "\xC2\xA3", "\x9C"},              // English £
      {2, "\xC3\x9F", "\xE1"},              // English ß
      {4, "\xC5\x92", "\x9F"},              // French Œ
      {4, "\xC5\x93", "\x9C"},              // French œ
      {14, "\xCE\x91", "\x80"},             // Greek capital alpha
      {14, "\xCF\x89", "\xE0"},             // Greek small omega
      {17, "\xC5\x82\xC4\x85", "\xB3\xB9"}, // Polish ł ą: Windows-1250 unchanged
      {23, "\xD8\xB9", "\xDA"},             // Arabic ain: Windows-1256 unchanged
      {2, "PC S2 ON", "PC S2 ON"},          // ASCII is the same everywhere
      {14, "PC S2 ON", "PC S2 ON"},
      {2,
       "a\xE4\xB8\xAD"
       "b",
       "a?b"}, // a Chinese character: one substitute byte
  };
  for (const auto& r : rows) {
    EXPECT_EQ(str(BraillerCharset::encode(r.utf8, r.language)), r.brailler) << r.language << " " << r.utf8;
    if (r.brailler.find('?') == std::string::npos) {
      EXPECT_EQ(BraillerCharset::decode(bytes(r.brailler), r.language), r.utf8) << r.language;
    }
  }
  // 9C reads as the pound sign in English and as œ in French.
  EXPECT_EQ(BraillerCharset::decode(bytes("\x9C"), 2), "\xC2\xA3");
  EXPECT_EQ(BraillerCharset::decode(bytes("\x9C"), 4), "\xC5\x93");
}

TEST(BraillerCharset, EveryByteItEncodesReadsBackAsItsCodePageByte) {
  for (int language : {0, 2, 4, 14, 17, 23}) {
    for (int c = 0; c < 256; ++c) {
      auto b = BraillerCharset::fromCodePageByte(static_cast<std::uint8_t>(c), language);
      if (b == '?' && c != '?') continue; // the brailler has no byte for it
      EXPECT_EQ(BraillerCharset::toCodePageByte(b, language), c) << language << " " << c;
    }
  }
}
