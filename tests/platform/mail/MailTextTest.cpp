/*
 * Checks two text helpers with tables of input and expected output: one turns free text into a
 * single file name, the other drops bytes that are not UTF-8.
 */
#include "platform/util/SafeFileName.h"
#include "platform/util/Utf8Bytes.h"

#include <gtest/gtest.h>

namespace klt {
namespace {

TEST(MailTextTest, NamesNeverLeaveTheirFolder) {
  struct Case {
    std::string in, out;
  };
  // For "../../etc/passwd" the slashes become underscores and the leading dots go, leaving
  // "_.._etc_passwd". Names with nothing usable left, such as ".." or blanks, give the fallback.
  const std::vector<Case> cases = {
      {"Letter.tandem", "Letter.tandem"},
      {"Brief für Anna", "Brief für Anna"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "fallback"},
      {".", "fallback"},
      {"", "fallback"},
      {"   ", "fallback"},
      {".hidden", "hidden"},
      {"a\\b", "a_b"},
      {"line\nbreak\r", "line_break_"},
      {"KLTandem document: Reading", "KLTandem document_ Reading"},
      {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(safeFileNameComponent(c.in, "fallback"), c.out) << c.in;
}

TEST(MailTextTest, LongNamesAreCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 150; ++i)
    name += "ü"; // 300 bytes
  std::string safe = safeFileNameComponent(name, "x");
  EXPECT_LE(safe.size(), 200u);
  // Every character here takes two bytes, so an odd length would mean a cut in the middle of one.
  EXPECT_EQ(safe.size() % 2, 0u) << "a two-byte character was split";
}

TEST(MailTextTest, Utf8BytesDropWhatIsNotUtf8) {
  struct Case {
    std::string in, out;
  };
  // The literal "a\xFF" ends before "b" because a hex escape would otherwise take the b as another
  // digit.
  const std::vector<Case> cases = {
      {"abc", "abc"},
      {"Grüße", "Grüße"},
      {"a\xFF"
       "b",
       "ab"},
      {"end\xC3", "end"},
      {"\xED\xA0\x80x", "x"}, // a surrogate
      {"\xC0\xAFy", "y"},     // an overlong "/"
      {"😀", "😀"},
  };
  for (const auto& c : cases) {
    auto bytes = utf8BytesDroppingInvalid(c.in);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.out);
  }
}

} // namespace
} // namespace klt
