// The committed tables against glibc's iconv, the independent source for the same published pages:
// every byte decodes as iconv decodes it, and every code point iconv can encode exactly encodes to the
// same byte here (and nothing else is exact here).
#include "platform/text/CodePages.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

using namespace klt::text;

namespace {

class Iconv {
public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The converted bytes, or empty when iconv refuses the input.
  std::string convert(const void* data, std::size_t size) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in(static_cast<const char*>(data), size);
    char out[16];
    char* ip = in.data();
    char* op = out;
    std::size_t il = in.size(), ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {};
    return std::string(out, static_cast<std::size_t>(op - out));
  }

private:
  iconv_t cd_;
};

} // namespace

TEST(CodePages, AgreeWithIconvBothWays) {
  const std::pair<CodePage, const char*> pages[] = {{CodePage::Windows1250, "CP1250"},
                                                    {CodePage::Windows1252, "CP1252"},
                                                    {CodePage::Windows1253, "CP1253"},
                                                    {CodePage::Windows1256, "CP1256"}};
  for (const auto& [page, iconvName] : pages) {
    SCOPED_TRACE(iconvName);
    Iconv decoder("UTF-32LE", iconvName);
    Iconv encoder(iconvName, "UTF-32LE");
    ASSERT_TRUE(decoder.ok() && encoder.ok());
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      const std::string got = decoder.convert(&byte, 1);
      char32_t expected = U'\uFFFD'; // iconv leaves the same bytes undefined
      if (got.size() == 4) std::memcpy(&expected, got.data(), 4);
      EXPECT_EQ(toUnicode(byte, page), expected) << "byte " << b;
    }
    int mismatches = 0;
    for (char32_t cp = 0; cp < 0x110000 && mismatches < 10; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const std::string got = encoder.convert(&cp, 4);
      const auto ours = fromUnicode(cp, page);
      const bool exact = got.size() == 1;
      if (exact != ours.has_value() || (exact && static_cast<std::uint8_t>(got[0]) != *ours)) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
      }
    }
  }
}
