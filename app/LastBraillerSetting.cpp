/*
 * Writes a brailler profile as eleven comma-separated integers and reads it back. The writer's and
 * the reader's field orders must match, since the numbers carry no names.
 */
#include "app/LastBraillerSetting.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace klt {

namespace {
// A value stored with another count is refused when read, so adding a field discards profiles
// saved before.
constexpr std::size_t kFieldCount = 11;
} // namespace

std::string lastBraillerText(const TBraillerProfile& p) {
  const std::int32_t fields[kFieldCount] = {
      p.code.brailleCode, p.code.ueb ? 1 : 0, p.code.grade,      p.code.languageHasGrades ? 1 : 0,
      p.code.language,    p.page.lineLength,  p.page.pageLength, p.page.leftMargin,
      p.page.rightMargin, p.page.topMargin,   p.backwardGrade};
  std::string text;
  for (std::int32_t f : fields)
    text += (text.empty() ? "" : ",") + std::to_string(f);
  return text;
}

// Accepts numbers and single commas only. "1,0,2" has too few fields, a space or a trailing comma
// fails in from_chars, and a comma after the eleventh number ends the reading.
std::optional<TBraillerProfile> lastBraillerFromText(std::string_view text) {
  std::vector<std::int32_t> fields;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (;;) {
    std::int32_t value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    fields.push_back(value);
    at = next;
    if (at == end) break;
    if (*at != ',' || fields.size() == kFieldCount) return std::nullopt;
    ++at;
  }
  if (fields.size() != kFieldCount) return std::nullopt;
  TBraillerProfile p;
  p.code = {fields[0], fields[1] != 0, fields[2], fields[3] != 0, fields[4]};
  p.page = {fields[5], fields[6], fields[7], fields[8], fields[9]};
  p.backwardGrade = fields[10];
  // Eleven readable numbers are not enough: the page fields must also describe a known page.
  if (!p.page.known()) return std::nullopt;
  return p;
}

} // namespace klt
