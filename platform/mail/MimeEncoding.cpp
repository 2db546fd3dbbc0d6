/*
 * Encodes bytes and text so that they can stand in a mail message. Bodies go through base64() and
 * are cut into lines; header text and parameters stay plain where their characters and length
 * allow it. When a header value is folded, a space follows the CRLF, because that space marks the
 * line as a continuation of the header.
 */
#include "platform/mail/MimeEncoding.h"

#include <vector>

namespace klt::mail {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMaxLine = 78;

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One or two bytes are left over and padded to four characters: the single byte 0x4D gives TQ==,
  // and 0x4D 0x61 gives TWE=.
  if (i < bytes.size()) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool isPlainPrintable(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Splits UTF-8 text into pieces of at most maxBytes without cutting a character.
std::vector<std::string_view> utf8Pieces(std::string_view s, std::size_t maxBytes) {
  std::vector<std::string_view> pieces;
  while (!s.empty()) {
    std::size_t cut = std::min(maxBytes, s.size());
    // Steps back while the piece would end inside a character: with a two-byte character at 38 and
    // 39, a limit of 39 becomes 38. Stopping at 1 keeps the outer loop moving on text made of
    // continuation bytes alone.
    while (cut < s.size() && cut > 1 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
      --cut;
    pieces.push_back(s.substr(0, cut));
    s.remove_prefix(cut);
  }
  return pieces;
}

// RFC 2231 attribute-char: what may stand unencoded in an extended value.
bool isAttributeChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("*'%()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string_view::npos;
}

} // namespace

std::string encodeBase64Lines(std::span<const std::uint8_t> bytes) {
  std::string encoded = base64(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    out.append(encoded, i, 76);
    out += "\r\n";
  }
  return out;
}

std::string encodeHeaderText(std::string_view text, std::size_t nameLength) {
  std::string line;
  line.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    line.push_back(c < 0x20 || c == 0x7F ? ' ' : ch);
  }
  // With "Subject: " counted as 9, up to 69 plain characters stay as they are; a 70th turns the
  // whole text into encoded words.
  if (isPlainPrintable(line) && nameLength + line.size() <= kMaxLine) return line;
  // 39 bytes make 52 base64 characters: "=?UTF-8?B?" + 52 + "?=" is 64, which fits after
  // "Subject: " and after the space that starts a continuation line.
  std::string out;
  bool first = true;
  for (std::string_view piece : utf8Pieces(line, 39)) {
    if (!first) out += "\r\n ";
    first = false;
    out += "=?UTF-8?B?";
    out += base64(asBytes(piece));
    out += "?=";
  }
  return out;
}

std::string encodeParameter(std::string_view name, std::string_view value) {
  bool quotable = isPlainPrintable(value) && value.find_first_of("\"\\") == std::string_view::npos;
  std::string nameStr(name);
  if (quotable) {
    // " name=\"value\"" after the ";" of the line before
    if (1 + name.size() + 3 + value.size() <= kMaxLine)
      return ";\r\n " + nameStr + "=\"" + std::string(value) + "\"";
    std::string out;
    // The 8 covers the asterisk, a number of up to three digits, the equals sign, two quotes and
    // the next semicolon. For "filename" 61 characters fit, so a value of 100 splits into 61 and
    // 39. The name must be shorter than 69 characters for room to come out above zero.
    std::size_t room = kMaxLine - (1 + name.size() + 8);
    for (std::size_t i = 0, n = 0; i < value.size(); i += room, ++n) {
      out += ";\r\n " + nameStr + "*" + std::to_string(n) + "=\"" + std::string(value.substr(i, room)) + "\"";
    }
    return out;
  }

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> units; // one character each, so a %XX triple is never split
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // The percent sign is not an attribute-char, so it is written as %25 and a decoder cannot take
    // it for the start of a triple.
    if (isAttributeChar(c)) {
      units.emplace_back(1, ch);
    } else {
      units.push_back({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  const std::string charset = "UTF-8''";
  std::size_t total = charset.size();
  for (const auto& u : units)
    total += u.size();
  if (1 + name.size() + 2 + total <= kMaxLine) {
    std::string out = ";\r\n " + nameStr + "*=" + charset;
    for (const auto& u : units)
      out += u;
    return out;
  }
  std::string out;
  std::size_t n = 0;
  std::size_t k = 0;
  while (k < units.size()) {
    std::string head = " " + nameStr + "*" + std::to_string(n) + "*=";
    // Only the first segment names the charset; the asterisk before the equals sign marks a
    // segment as percent-encoded.
    std::string line = head + (n == 0 ? charset : std::string());
    // One column stays free for the semicolon that the next segment appends to this line.
    while (k < units.size() && line.size() + units[k].size() <= kMaxLine - 1)
      line += units[k++];
    out += ";\r\n" + line;
    ++n;
  }
  return out;
}

} // namespace klt::mail
