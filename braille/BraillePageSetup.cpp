/*
 * Converts a page setup made by hand between the blank cells and lines a person enters, the first
 * and last positions that PageFields holds, and one line of fourteen comma-separated numbers.
 * fromSizes and the four blank functions undo each other, as do text and fromText for a setup
 * within the limits. The layout gets its settings through page, and fromText runs the same
 * settings' error check to turn away saved numbers that leave no room.
 */
#include "braille/BraillePageSetup.h"

#include <charconv>
#include <vector>

namespace klt::braille {
namespace {

constexpr std::size_t kFieldCount = 14;
// Larger than any brailler's page, small enough that no count overflows.
constexpr std::int32_t kMostCells = 200;
constexpr std::int32_t kMostLines = 200;

} // namespace

std::int32_t BraillePageSetup::leftBlank() const { return std::max(fields.leftMargin, 1) - 1; }
// A margin of 0 means unset and gives no blanks. Otherwise it is the last cell used, so 40 cells
// with a right margin of 38 leave 2 blank, and a margin beyond the line length is held at 0
// blanks.
std::int32_t BraillePageSetup::rightBlank() const {
  return fields.rightMargin > 0 ? std::max(fields.lineLength - fields.rightMargin, 0) : 0;
}
std::int32_t BraillePageSetup::topBlank() const { return std::max(fields.topMargin, 1) - 1; }
std::int32_t BraillePageSetup::bottomBlank() const {
  return fields.bottomMargin > 0 ? std::max(fields.pageLength - fields.bottomMargin, 0) : 0;
}

std::string BraillePageSetup::fromSizes(std::int32_t cells, std::int32_t lines, std::int32_t left,
                                        std::int32_t right, std::int32_t top, std::int32_t bottom,
                                        PageFields& out) {
  if (cells < 1 || cells > kMostCells) return "Cells per line must be a number from 1 to 200.";
  if (lines < 1 || lines > kMostLines) return "Lines per page must be a number from 1 to 200.";
  if (left < 0 || right < 0 || top < 0 || bottom < 0) return "A margin cannot be less than 0.";
  if (left + right >= cells) return "The left and right margins leave no room for braille on a line.";
  if (top + bottom >= lines) return "The top and bottom margins leave no room for braille on a page.";
  // Blanks become positions counted from 1: 40 cells by 25 lines with blanks 3, 2, 1 and 1 give
  // {40, 25, 4, 38, 2, 24}. The room checks keep the last cell and line at 1 or more, so neither
  // is mistaken for the 0 that means unset. After an error, out is left as it was.
  out = {cells, lines, left + 1, cells - right, top + 1, lines - bottom};
  return {};
}

PageSettings BraillePageSetup::page() const {
  PageSettings s;
  s.fields = fields;
  s.source = PageSource::ByHand;
  s.pageNumbers = pageNumbers;
  s.paragraphs = paragraphs;
  s.runningTitle = runningTitle;
  return s;
}

BraillePageSetup BraillePageSetup::of(const BrailleCodeSettings& code, const PageSettings& s) {
  return {code, s.fields, s.pageNumbers, s.paragraphs, s.runningTitle};
}

std::string BraillePageSetup::text() const {
  // This order is the saved format, and fromText picks values by the same positions. A default
  // setup gives "0,0,2,0,0,40,25,1,40,1,0,0,0,0".
  const std::int32_t values[kFieldCount] = {code.brailleCode,
                                            code.ueb ? 1 : 0,
                                            code.grade,
                                            code.languageHasGrades ? 1 : 0,
                                            code.language,
                                            fields.lineLength,
                                            fields.pageLength,
                                            fields.leftMargin,
                                            fields.rightMargin,
                                            fields.topMargin,
                                            fields.bottomMargin,
                                            static_cast<std::int32_t>(pageNumbers),
                                            static_cast<std::int32_t>(paragraphs),
                                            runningTitle ? 1 : 0};
  std::string out;
  for (std::int32_t v : values)
    out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

std::optional<BraillePageSetup> BraillePageSetup::fromText(std::string_view text) {
  std::vector<std::int32_t> v;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end && v.size() < kFieldCount) {
    std::int32_t value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    v.push_back(value);
    at = next;
    if (at < end && *at++ != ',') return std::nullopt;
  }
  // A fifteenth number leaves at short of end. A comma after the last number is already consumed,
  // so only the look at back() finds it; the count test comes first and keeps back() off an empty
  // text.
  if (v.size() != kFieldCount || at != end || text.back() == ',') return std::nullopt;
  BraillePageSetup s;
  s.code = {v[0], v[1] != 0, v[2], v[3] != 0, v[4]};
  s.fields = {v[5], v[6], v[7], v[8], v[9], v[10]};
  // Checked before the casts, because each enum has only the values 0 and 1.
  if (v[11] < 0 || v[11] > 1 || v[12] < 0 || v[12] > 1) return std::nullopt;
  s.pageNumbers = static_cast<PageNumberPlace>(v[11]);
  s.paragraphs = static_cast<ParagraphStyle>(v[12]);
  s.runningTitle = v[13] != 0;
  if (!s.page().error().empty() || s.fields.lineLength > kMostCells || s.fields.pageLength > kMostLines)
    return std::nullopt;
  return s;
}

} // namespace klt::braille
