#include "platform/text/CodePages.h"
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace klt::text;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string utf8(char32_t cp) {
  std::string s;
  appendUtf8(cp, s);
  return s;
}

constexpr CodePage kPages[] = {CodePage::Windows1250, CodePage::Windows1252, CodePage::Windows1253,
                               CodePage::Windows1256};

} // namespace

TEST(CodePages, KnownBytesBothWays) {
  struct Case {
    CodePage page;
    std::uint8_t byte;
    char32_t cp;
  };
  const Case cases[] = {
      {CodePage::Windows1252, 0x80, U'€'}, {CodePage::Windows1252, 0x8C, U'Œ'},
      {CodePage::Windows1252, 0x9C, U'œ'}, {CodePage::Windows1252, 0x9F, U'Ÿ'},
      {CodePage::Windows1252, 0xA3, U'£'}, {CodePage::Windows1252, 0xE9, U'é'},
      {CodePage::Windows1252, 0x93, U'“'}, {CodePage::Windows1252, 0x85, U'…'},
      {CodePage::Windows1250, 0xA5, U'Ą'}, {CodePage::Windows1250, 0xB9, U'ą'},
      {CodePage::Windows1250, 0xA3, U'Ł'}, {CodePage::Windows1250, 0xB3, U'ł'},
      {CodePage::Windows1250, 0x9C, U'ś'}, {CodePage::Windows1250, 0x9F, U'ź'},
      {CodePage::Windows1250, 0xBF, U'ż'}, {CodePage::Windows1250, 0xEA, U'ę'},
      {CodePage::Windows1250, 0xF1, U'ń'}, {CodePage::Windows1250, 0xF3, U'ó'},
      {CodePage::Windows1253, 0xC1, U'Α'}, {CodePage::Windows1253, 0xE1, U'α'},
      {CodePage::Windows1253, 0xF9, U'ω'}, {CodePage::Windows1253, 0xF2, U'ς'},
      {CodePage::Windows1253, 0xDC, U'ά'}, {CodePage::Windows1253, 0xA2, U'Ά'},
      {CodePage::Windows1253, 0xB5, U'µ'}, {CodePage::Windows1256, 0xC7, U'ا'},
      {CodePage::Windows1256, 0xE1, U'ل'}, {CodePage::Windows1256, 0xED, U'ي'},
      {CodePage::Windows1256, 0x81, U'پ'}, {CodePage::Windows1256, 0x98, U'ک'},
      {CodePage::Windows1256, 0xA1, U'،'}, {CodePage::Windows1256, 0xBF, U'؟'},
      {CodePage::Windows1256, 0xFF, U'ے'}, {CodePage::Windows1256, 0xE9, U'é'},
      {CodePage::Windows1256, 0x9C, U'œ'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.page)) + " byte " + std::to_string(c.byte));
    EXPECT_EQ(toUnicode(c.byte, c.page), c.cp);
    EXPECT_EQ(fromUnicode(c.cp, c.page), c.byte);
    const std::uint8_t one[] = {c.byte};
    EXPECT_EQ(decode(one, c.page), utf8(c.cp));
    EXPECT_EQ(encodeLossy(utf8(c.cp), c.page), std::vector<std::uint8_t>{c.byte});
  }
}

TEST(CodePages, UndefinedBytesDecodeToReplacement) {
  const std::pair<CodePage, std::vector<std::uint8_t>> cases[] = {
      {CodePage::Windows1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
      {CodePage::Windows1250, {0x81, 0x83, 0x88, 0x90, 0x98}},
      {CodePage::Windows1253, {0x81, 0x88, 0xAA, 0xD2, 0xFF}},
  };
  for (const auto& [page, undefined] : cases) {
    SCOPED_TRACE(std::string(name(page)));
    for (std::uint8_t b : undefined)
      EXPECT_EQ(toUnicode(b, page), U'\uFFFD') << int(b);
    std::string replacements;
    for (std::size_t i = 0; i < undefined.size(); ++i)
      replacements += "\uFFFD";
    EXPECT_EQ(decode(undefined, page), replacements);
    // U+FFFD itself is no byte of the page.
    EXPECT_FALSE(fromUnicode(U'\uFFFD', page).has_value());
  }
}

// Every byte a page defines decodes and encodes back to itself, and whole buffers decode as their
// bytes do one by one.
TEST(CodePages, EveryDefinedByteRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int b = 0; b < 256; ++b)
    all[b] = static_cast<std::uint8_t>(b);
  for (CodePage page : kPages) {
    SCOPED_TRACE(std::string(name(page)));
    std::string expected;
    std::vector<std::uint8_t> defined;
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = toUnicode(static_cast<std::uint8_t>(b), page);
      appendUtf8(cp, expected);
      if (b < 0x80) {
        EXPECT_EQ(cp, static_cast<char32_t>(b));
      }
      if (cp == U'\uFFFD') continue;
      defined.push_back(static_cast<std::uint8_t>(b));
      EXPECT_EQ(fromUnicode(cp, page), b);
    }
    const std::string text = decode(all, page);
    EXPECT_EQ(text, expected);
    std::string definedText;
    for (std::uint8_t b : defined)
      appendUtf8(toUnicode(b, page), definedText);
    EXPECT_EQ(encodeLossy(definedText, page), defined);
  }
}

TEST(CodePages, LossySubstitution) {
  struct Case {
    CodePage page;
    std::string_view text;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      // A Chinese character is one '?' in every page, and so is an emoji.
      {CodePage::Windows1252, "ab中c", bytes("ab?c")},
      {CodePage::Windows1250, "中文", bytes("??")},
      {CodePage::Windows1256, "x😀y", bytes("x?y")},
      // Polish letters without their accents where the page lacks them; ó is in Windows-1252.
      {CodePage::Windows1252, "Zażółć gęślą jaźń", bytes("Zaz\xF3lc gesla jazn")},
      {CodePage::Windows1253, "Łódź", bytes("Lodz")},
      // Greek and Arabic have no close character in Windows-1252 (but mu, the micro sign there):
      // one '?' per letter.
      {CodePage::Windows1252, "Καλημέρα", bytes("????\xB5???")},
      {CodePage::Windows1252, "مرحبا", bytes("?????")},
      // French in Windows-1250 keeps é and ’ but loses the grave accent and the ligature.
      {CodePage::Windows1250, "Œuvre à l’été", bytes("?uvre a l\x92\xE9t\xE9")},
      // Polytonic Greek becomes the monotonic letter with tonos where one exists.
      {CodePage::Windows1253, "ἄὦ", {0xDC, 0xF9}},
      // Arabic presentation forms and Persian yeh become the Arabic letters; Arabic-Indic digits ASCII.
      {CodePage::Windows1256, "\uFE8D\u06CC", {0xC7, 0xED}},
      {CodePage::Windows1252, "٣٤", bytes("34")},
      // Typographic characters the pages lack: the nearest one they have, else ASCII.
      {CodePage::Windows1252, "\u201B\u2010\u2212\u2032", {0x92, '-', '-', '\''}},
      {CodePage::Windows1252, "Ａ\u3000ｚ", bytes("A z")},
      {CodePage::Windows1252, "\U0001D400\U0001D7CE", bytes("A0")}, // mathematical bold A and 0
      {CodePage::Windows1252, "e\u0301 \u03BC", {'e', 0xB4, ' ', 0xB5}},
      // Invalid UTF-8: each broken sequence is one '?'.
      {CodePage::Windows1252,
       "a\xFF"
       "b",
       bytes("a?b")},
      {CodePage::Windows1252, "\xE2\x82x", bytes("?x")},
      {CodePage::Windows1252, "\xC0\xAF", bytes("??")},
      {CodePage::Windows1252, "\xED\xA0\x80", bytes("???")},
      {CodePage::Windows1252, "\xF4\x90\x80\x80", bytes("????")},
      {CodePage::Windows1252, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.page)) + " \"" + std::string(c.text) + "\"");
    EXPECT_EQ(encodeLossy(c.text, c.page), c.expected);
  }
}

// The eight-byte ASCII paths must hand over to the per-character path at any offset.
TEST(CodePages, BuffersConvertAsTheirPiecesDo) {
  const std::string_view pieces[] = {"a", "é", "ł", "中", "\U0001D400", "\xFF", "α", "ا", "01234567"};
  std::string text;
  std::vector<std::uint8_t> expected(3, 0x55); // encodeLossyAppend keeps what is there
  std::vector<std::uint8_t> out = expected;
  for (int i = 0; i < 400; ++i) {
    const std::string_view piece = pieces[(i * 7 + i / 3) % std::size(pieces)];
    text += piece;
    const auto encoded = encodeLossy(piece, CodePage::Windows1250);
    expected.insert(expected.end(), encoded.begin(), encoded.end());
  }
  encodeLossyAppend(text, CodePage::Windows1250, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.size(), 3 + decodeUtf8(text).size());

  std::string decoded;
  for (std::uint8_t b : out)
    appendUtf8(toUnicode(b, CodePage::Windows1250), decoded);
  EXPECT_EQ(decode(out, CodePage::Windows1250), decoded);
}

TEST(CodePages, AsciiIsTheSameBytesInEveryPage) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c)
    ascii.push_back(static_cast<char>(c));
  for (CodePage page : kPages) {
    EXPECT_EQ(encodeLossy(ascii, page), bytes(ascii));
    EXPECT_EQ(decode(bytes(ascii), page), ascii);
  }
}
