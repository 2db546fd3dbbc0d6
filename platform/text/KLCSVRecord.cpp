/*
 * Splits a line in one pass over its UTF-16 form, then unquotes each piece and turns it back into
 * UTF-8. The splitter only finds field borders and leaves the quotes in place, because unquote
 * needs the leading one to recognise a quoted field.
 */
#include "platform/text/KLCSVRecord.h"

#include "platform/text/Utf8.h"

namespace klt {

namespace {

constexpr char16_t kComma = u',';
constexpr char16_t kQuote = u'"';

// Works on UTF-16 units; commas and quotes are single units, so no character is ever split.
std::u16string unquote(std::u16string_view field) {
  if (field.empty() || field.front() != kQuote) return std::u16string(field);
  const std::size_t first = field.find_first_not_of(kQuote);
  // A field made only of quotes, such as "", is empty; returning here also keeps the length
  // computed below valid.
  if (first == std::u16string_view::npos) return {};
  const std::size_t last = field.find_last_not_of(kQuote);
  const std::u16string_view inner = field.substr(first, last - first + 1);
  std::u16string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    // Skips the second quote of a pair: the field "a""b" becomes a"b, and four quotes in a row
    // inside it become two.
    if (inner[i] == kQuote && i + 1 < inner.size() && inner[i + 1] == kQuote) ++i;
  }
  return out;
}

} // namespace

std::shared_ptr<KLCSVRecord> KLCSVRecord::recordFromString(std::string_view string) {
  return std::make_shared<KLCSVRecord>(string);
}

KLCSVRecord::KLCSVRecord(std::string_view string) : fields_(makeFieldsArrayFromString(string)) {}

std::vector<std::string> KLCSVRecord::makeFieldsArrayFromString(std::string_view string) {
  const std::u16string units = text::toUtf16(string);
  const std::u16string_view all(units);
  std::vector<std::string> fields;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char16_t unit = all[i];
    if (unit == kComma && !quoted) {
      fields.push_back(text::fromUtf16(unquote(all.substr(start, i - start))));
      start = i + 1;
    } else if (unit == kQuote) {
      // Only a quote at the very start of a field opens quoting; in ab"c,d the quote is plain text
      // and the comma still splits.
      if (i == start) {
        quoted = true;
      } else if (quoted) {
        // A doubled quote stays inside the field; a single one closes the quoted part.
        if (i + 1 < all.size() && all[i + 1] == kQuote)
          ++i;
        else
          quoted = false;
      }
    }
  }
  // The last field has no comma after it, so it is added here: an empty line gives one empty
  // field, and "a," gives a and an empty one.
  fields.push_back(text::fromUtf16(unquote(all.substr(start))));
  return fields;
}

std::string KLCSVRecord::unquoteString(std::string_view string) {
  return text::fromUtf16(unquote(text::toUtf16(string)));
}

} // namespace klt
