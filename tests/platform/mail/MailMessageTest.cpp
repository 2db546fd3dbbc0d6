/*
 * Builds messages with buildMessage and reads them back with parseEml, so most checks are on what
 * a reader would get and not on one exact layout. A fixed envelope makes time, boundary and id
 * repeatable; only the last test asks for fresh ones. The test of extended parameters looks at the
 * raw text, since parsing would hide how the name was written.
 */
#include "platform/mail/MailMessage.h"

#include "EmlParser.h"

#include <gtest/gtest.h>

namespace klt::mail {
namespace {

using klt::testing::parseEml;

MessageEnvelope fixedEnvelope() { return {1797589401, "=_klt_test", "id@kltandem.invalid"}; }

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(MailMessageTest, AttachmentRoundTripsThroughAMailReader) {
  // Longer than the 78 characters parseEml allows, as is longName with its 120 + 7 characters, so
  // the builder must break both up.
  const std::string longLine(1000, 'x');
  const std::string longName = std::string(120, 'n') + ".tandem";
  const std::string longUnicodeName = "Übung " + std::string(40, 'a') + " дневник школы номер один.tandem";
  struct Case {
    std::string fileName, text, subject;
  };
  const std::vector<Case> cases = {
      {"Letter.tandem", "abc", "Letter.tandem"},
      {"Brief für Anna.tandem", "Grüße\nzweite Zeile\r\n", "Brief für Anna.tandem"},
      {"日本語.tandem", "日本語のテキスト", "日本語.tandem"},
      {longName, longLine + "\n" + longLine, "A subject that is long enough to need folding " + longLine},
      {longUnicodeName, "", longUnicodeName},
      {"He said \"hi\"; then\\left.tandem", "q", "quote"},
      {"tab\there.tandem", "t", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    MailMessage m{c.subject, {{bytesOf(c.text), "text/plain", c.fileName}}};
    auto parsed = parseEml(buildMessage(m, fixedEnvelope()));
    EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
    EXPECT_EQ(parsed.headers["mime-version"], "1.0");
    // 1797589401 seconds are 20805 whole days and 37401 seconds, and 37401 is 10 * 3600 + 23 * 60
    // + 21.
    EXPECT_EQ(parsed.headers["date"], "Fri, 18 Dec 2026 10:23:21 +0000");
    EXPECT_EQ(parsed.subject, c.subject);
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].type, "text/plain");
    EXPECT_EQ(klt::testing::lower(parsed.parts[0].typeParams["charset"]), "utf-8");
    EXPECT_EQ(parsed.parts[0].disposition, "attachment");
    EXPECT_EQ(parsed.parts[0].dispositionParams["filename"], c.fileName);
    // Compared as bytes, so the lone LF and the CRLF in the second case must both survive.
    EXPECT_EQ(parsed.parts[0].body, bytesOf(c.text));
  }
}

TEST(MailMessageTest, NonAsciiFileNamesUseExtendedParameters) {
  MailMessage m{"s", {{bytesOf("a"), "text/plain", "Brief für Anna.tandem"}}};
  std::string text = buildMessage(m, fixedEnvelope());
  // The letter ü is C3 BC in UTF-8 and the space is 20, each byte written as a percent escape.
  EXPECT_NE(text.find("filename*=UTF-8''Brief%20f%C3%BCr%20Anna.tandem"), std::string::npos) << text;
  EXPECT_EQ(text.find("für"), std::string::npos) << "raw 8-bit text in a header";
}

TEST(MailMessageTest, OutsideTextCannotAddHeaders) {
  MailMessage m{"Notes\r\nBcc: someone@example.com",
                {{bytesOf("a"), "text/plain\r\nX-Evil: 1", "a\r\nX-Name: 2.tandem"}}};
  std::string text = buildMessage(m, fixedEnvelope());
  auto parsed = parseEml(text);
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.headers.count("bcc"), 0u);
  // CR and LF have each become a space, hence the two spaces.
  EXPECT_EQ(parsed.subject, "Notes  Bcc: someone@example.com");
  ASSERT_EQ(parsed.parts.size(), 1u);
  EXPECT_EQ(parsed.parts[0].headers.count("x-evil"), 0u);
  EXPECT_EQ(parsed.parts[0].headers.count("x-name"), 0u);
  EXPECT_EQ(parsed.parts[0].type, "application/octet-stream");
  // The file name keeps its line break, because it travels in escaped form and is decoded only by
  // the reader.
  EXPECT_EQ(parsed.parts[0].dispositionParams["filename"], "a\r\nX-Name: 2.tandem");
}

TEST(MailMessageTest, MessageWithoutAttachmentsIsPlainText) {
  auto parsed = parseEml(buildMessage({"Hello", {}}, fixedEnvelope()));
  EXPECT_TRUE(parsed.problems.empty());
  EXPECT_EQ(parsed.subject, "Hello");
  EXPECT_EQ(parsed.headers["content-type"], "text/plain; charset=UTF-8");
}

TEST(MailMessageTest, FreshEnvelopesDiffer) {
  auto a = makeEnvelope();
  auto b = makeEnvelope();
  EXPECT_NE(a.boundary, b.boundary);
  EXPECT_NE(a.messageId, b.messageId);
  EXPECT_EQ(a.boundary.rfind("=_", 0), 0u) << "base64 never holds \"=_\", so content cannot end a part";
}

} // namespace
} // namespace klt::mail
