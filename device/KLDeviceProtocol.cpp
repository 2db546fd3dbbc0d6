/*
 * Turns wait commands into the text to send and collected answer bytes or text into values,
 * keeping no state between calls. Fixed-layout answers are read by position or by field number
 * after one length check, and a short one yields nothing instead of a partial result. Listings are
 * more lenient: they are cut into lines, each line into a name and a size, and an unreadable size
 * becomes 0. The state record matters to the later steps, since its keyboard language selects the
 * encoding a listing is in, while the language passed to the listing parser decides which braille
 * digits a size may use.
 */
#include "device/KLDeviceProtocol.h"

#include "device/KLDeviceEncoding.h"
#include "device/KLDeviceTables.h"
#include "platform/locale/Collation.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace klt::protocol {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Byte i is character i: bytes outside ASCII read as '?', so positions never shift.
std::string asciiByPosition(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), '?');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x80) out[i] = static_cast<char>(bytes[i]);
  }
  return out;
}

// Leading white space, an optional sign, digits; 0 without a number; saturates at the 32-bit range.
std::int32_t intValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i]))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Capping at 2147483648, one above INT_MAX, stops long digit runs from overflowing and still
    // lets "-2147483648" come out exactly; without the sign the same value is cut to INT_MAX
    // below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

// A 32-bit decimal at the start of s (white space, sign, digits), nothing when there is no digit.
std::optional<std::int32_t> leadingInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i]))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Unlike intValue, a missing number is told apart from a real 0, so fileDataFromString knows
  // when to try braille digits instead.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min(v * 10 + (s[i] - '0'), 1LL << 32);
  if (negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int frenchDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
  case '#': return 0;
  case '*': return 1;
  case '<': return 2;
  case '%': return 3;
  case '?': return 4;
  case ':': return 5;
  case '$': return 6;
  case ']': return 7;
  case '\\': return 8;
  case '[': return 9;
  default: return -1;
  }
}

int letterDigit(char c) {
  if (c >= 'A' && c <= 'I') return c - 'A' + 1;
  if (c == 'J') return 0;
  return -1;
}

} // namespace

// Only the first "%@" is replaced, and the inserted value is not searched again, so a value
// containing "%@" stays intact. A format without one comes back unchanged.
std::string fill(std::string_view format, std::string_view value) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::optional<std::string> waitCommandText(std::int32_t command, std::string_view port) {
  switch (command) {
  case KLWaitCommands::CommandPC: return fill(tables::kCmdPC, port);
  case KLWaitCommands::CommandVER: return std::string(tables::kCmdVER);
  case KLWaitCommands::CommandVER1: return std::string(tables::kCmdVER1);
  case KLWaitCommands::CommandPCR: return std::string(tables::kCmdPCR);
  case KLWaitCommands::CommandDIR: return std::string(tables::kCmdDIR);
  case KLWaitCommands::CommandFREE: return std::string(tables::kCmdFREE);
  default: return std::nullopt;
  }
}

std::optional<StateAnswer> parseStateRecord(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // Fields are split at a comma followed by a space; "1,2" would stay one field.
    const std::size_t at = text.find(", ", start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  // This check also makes the fixed indexes below valid. Fields beyond the 30th are ignored.
  if (parts.size() < KLDeviceState::kFieldCount) return std::nullopt;
  StateAnswer answer;
  // Field 21 is the embosser channel's on value (9 + 3 * 4). The text itself is compared, so
  // anything but exactly "0", even an empty field, counts as on.
  answer.embosserChannelOn = parts[21] != "0";
  answer.advancedModeOn = parts[28] != "0";
  for (std::size_t i = 0; i < KLDeviceState::kFieldCount; ++i)
    answer.state.fields[i] = intValue(parts[i]);
  return answer;
}

// 23 is Arabic and 17 Polish in the Language numbering; every other number gets the Western
// European code page.
std::uint64_t listingEncodingFor(std::int32_t keyboardLanguage) {
  switch (keyboardLanguage) {
  case 23: return encoding::kWindows1256;
  case 17: return encoding::kWindows1250;
  default: return encoding::kWindows1252;
  }
}

std::optional<VersionAnswer> parseVersion1(std::span<const std::uint8_t> bytes) {
  const std::string answer = asciiByPosition(bytes);
  // The answer is read up to its character 16; a shorter one counts as none.
  if (answer.size() < 17) return std::nullopt;
  VersionAnswer v;
  // Layout: characters 0 to 6 firmware, 7 to 14 serial number, 15 model letter, 16 switch digit.
  // An unknown model letter leaves only the model empty.
  v.firmware = answer.substr(0, 7);
  v.serialNumber = answer.substr(7, 8);
  v.model = tables::modelFromLetter(answer[15]);
  // '5' (53) gives 5. A character below '0' wraps around in eight bits, so '/' (47) gives 255.
  v.dipSwitch = static_cast<std::uint8_t>(static_cast<unsigned char>(answer[16]) - 48u);
  return v;
}

std::optional<VersionAnswer> parseVersion(std::span<const std::uint8_t> bytes, std::int32_t connectionType) {
  const std::string answer = asciiByPosition(bytes);
  // One more than the last index read for each type, so the accesses below stay in range.
  const std::size_t needed = connectionType == 3 ? 16 : connectionType == 1 ? 8 : 7;
  if (answer.size() < needed) return std::nullopt;
  VersionAnswer v;
  v.firmware = answer.substr(0, 7);
  if (connectionType == 3) {
    v.serialNumber = answer.substr(7, 8);
    v.model = tables::modelFromLetter(answer[15]);
  } else if (connectionType == 1) {
    v.model = tables::modelFromDigit(answer[7]);
  }
  return v;
}

// "#AJ" gives 1, then 1 * 10 + 0 = 10; in French ",*#" gives the same. The prefix alone gives 0,
// and one foreign character rejects the whole text.
std::optional<std::int32_t> brailleNumberFromString(std::string_view text, std::int32_t language) {
  const bool french = language == 4;
  if (text.empty() || std::toupper(static_cast<unsigned char>(text[0])) != (french ? ',' : '#')) {
    return std::nullopt;
  }
  long long value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const int digit = french ? frenchDigit(c) : letterDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
    if (value > INT_MAX) return std::nullopt; // does not fit the listing's 32 bits
  }
  return static_cast<std::int32_t>(value);
}

KLFileData fileDataFromString(std::string_view line, std::int32_t language) {
  // The name and the size text each end at the next space: a tab belongs to the name.
  std::size_t i = 0;
  while (i < line.size() && isSpace(line[i]))
    ++i;
  std::size_t start = i;
  while (i < line.size() && line[i] != ' ')
    ++i;
  std::string name(line.substr(start, i - start));
  while (i < line.size() && isSpace(line[i]))
    ++i;
  start = i;
  while (i < line.size() && line[i] != ' ')
    ++i;
  const std::string_view sizeText = line.substr(start, i - start);

  std::int32_t size = 0;
  // Decimal goes first and ignores what follows its digits, so "12K" is 12. "#AB" has no leading
  // digit and is read as braille, also 12.
  if (auto v = leadingInt(sizeText)) {
    size = *v;
  } else if (auto b = brailleNumberFromString(sizeText, language)) {
    size = *b;
  }
  // A negative listing value is sign-extended, as the brailler's 32-bit field was.
  return KLFileData(std::move(name), static_cast<std::uint64_t>(static_cast<std::int64_t>(size)));
}

std::vector<KLFileData> parseListing(std::string_view listing, std::int32_t language) {
  std::vector<KLFileData> files;
  std::size_t start = 0;
  // With start equal to the size, one last empty line is seen and skipped; the next start lies
  // past the end and stops the loop.
  while (start <= listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // "\r\n" counts as "\n"
    if (!line.empty()) files.push_back(fileDataFromString(line, language));
    start = end + 1;
  }
  return files;
}

// A localised case-insensitive comparison: letter case by the rules of the user's locale.
bool sameFileName(std::string_view a, std::string_view b) { return locale::localizedEqualIgnoringCase(a, b); }

std::int64_t characterCount(std::string_view text) {
  std::int64_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted: "é" is C3 A9, and only C3 adds one.
  for (unsigned char c : text)
    n += (c & 0xC0) != 0x80;
  return n;
}

} // namespace klt::protocol
