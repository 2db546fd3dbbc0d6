#include "platform/text/CodePages.h"

#include "platform/text/CodePageTables.h"
#include "platform/text/Utf8Decode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace klt::text {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// ASCII is the same bytes in every page and in UTF-8: copies eight bytes at a time while no byte
// has its high bit set, and leaves p at the first word that does (or at the last few bytes).
template <class Out> inline void copyAsciiRun(const std::uint8_t*& p, const std::uint8_t* end, Out*& o) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & kHighBits) return;
    std::memcpy(o, p, sizeof word);
    o += 8;
    p += 8;
  }
}

const detail::CodePageTable& tableFor(CodePage page) {
  switch (page) {
  case CodePage::Windows1250: return detail::kWindows1250Table;
  case CodePage::Windows1253: return detail::kWindows1253Table;
  case CodePage::Windows1256: return detail::kWindows1256Table;
  case CodePage::Windows1252: break;
  }
  return detail::kWindows1252Table;
}

// The page's byte for a code point: its own, a close character's, or '?'.
std::uint8_t lossyByte(const detail::CodePageTable& t, char32_t cp) {
  if (cp < 0x10000) return t.rows[t.rowIndex[cp >> 8]][cp & 0xFF];
  if (cp > 0x10FFFF) return '?';
  const std::uint32_t* first = t.supplementary;
  const std::uint32_t* last = first + t.supplementaryCount;
  const std::uint32_t* it = std::lower_bound(first, last, static_cast<std::uint32_t>(cp) << 8);
  if (it != last && (*it >> 8) == cp) return static_cast<std::uint8_t>(*it & 0xFF);
  return '?';
}

// Each byte's UTF-8 form, made once per page from its decoding table.
struct Utf8Forms {
  std::array<std::uint8_t, 256> length{};
  std::array<std::array<char, 3>, 256> bytes{};
};

const Utf8Forms& utf8FormsFor(CodePage page) {
  static const std::array<Utf8Forms, 4> forms = [] {
    std::array<Utf8Forms, 4> all{};
    const CodePage pages[] = {CodePage::Windows1250, CodePage::Windows1252, CodePage::Windows1253,
                              CodePage::Windows1256};
    for (std::size_t i = 0; i < all.size(); ++i) {
      const detail::CodePageTable& t = tableFor(pages[i]);
      for (int b = 0; b < 256; ++b) {
        const char32_t cp = t.decode[b]; // all of the pages lie in the BMP
        auto& out = all[i].bytes[b];
        if (cp < 0x80) {
          all[i].length[b] = 1;
          out[0] = static_cast<char>(cp);
        } else if (cp < 0x800) {
          all[i].length[b] = 2;
          out[0] = static_cast<char>(0xC0 | (cp >> 6));
          out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          all[i].length[b] = 3;
          out[0] = static_cast<char>(0xE0 | (cp >> 12));
          out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        }
      }
    }
    return all;
  }();
  return forms[static_cast<std::size_t>(page)];
}

} // namespace

void encodeLossyAppend(std::string_view utf8, CodePage page, std::vector<std::uint8_t>& out) {
  const detail::CodePageTable& t = tableFor(page);
  // Every code point takes at least one input byte, so the input length bounds the output.
  const std::size_t start = out.size();
  out.resize(start + utf8.size());
  std::uint8_t* o = out.data() + start;
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p != end) {
    copyAsciiRun(p, end, o);
    if (p == end) break;
    if (*p < 0x80) {
      *o++ = *p++;
      continue;
    }
    const char32_t cp = detail::decodeOne(p, end);
    *o++ = cp == detail::kInvalid ? static_cast<std::uint8_t>('?') : lossyByte(t, cp);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::vector<std::uint8_t> encodeLossy(std::string_view utf8, CodePage page) {
  std::vector<std::uint8_t> out;
  encodeLossyAppend(utf8, page, out);
  return out;
}

std::string decode(std::span<const std::uint8_t> bytes, CodePage page) {
  const Utf8Forms& forms = utf8FormsFor(page);
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  std::size_t length = 0;
  for (const std::uint8_t* p = begin; p != end;) {
    std::uint64_t word = kHighBits;
    if (end - p >= 8) std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) == 0) {
      length += 8;
      p += 8;
    } else {
      length += forms.length[*p++];
    }
  }
  std::string out(length, '\0');
  char* o = out.data();
  const std::uint8_t* p = begin;
  while (p != end) {
    copyAsciiRun(p, end, o);
    if (p == end) break;
    const std::uint8_t b = *p++;
    const auto& form = forms.bytes[b];
    o[0] = form[0];
    if (forms.length[b] > 1) {
      o[1] = form[1];
      if (forms.length[b] > 2) o[2] = form[2];
    }
    o += forms.length[b];
  }
  return out;
}

char32_t toUnicode(std::uint8_t byte, CodePage page) { return tableFor(page).decode[byte]; }

std::optional<std::uint8_t> fromUnicode(char32_t cp, CodePage page) {
  const detail::CodePageTable& t = tableFor(page);
  const std::uint8_t b = lossyByte(t, cp);
  // The pages map one to one, so the lossy byte is the page's own exactly when it decodes back.
  if (t.decode[b] != cp) return std::nullopt;
  return b;
}

std::string_view name(CodePage page) { return tableFor(page).name; }

} // namespace klt::text
