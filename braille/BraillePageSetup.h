#pragma once
// A page setup chosen by hand for one document: the braille code and grade, the page's size and
// margins, and its formats. Kept as one line of numbers, so a settings file can hold it.

#include "braille/BraillePageLayout.h"
#include "braille/BrailleTableChoice.h"

#include <optional>
#include <string>
#include <string_view>

namespace klt::braille {

struct BraillePageSetup {
  BrailleCodeSettings code;
  PageFields fields{40, 25, 1, 40, 1, 0};
  PageNumberPlace pageNumbers = PageNumberPlace::LastLine;
  ParagraphStyle paragraphs = ParagraphStyle::Indented;
  bool runningTitle = false;
  bool operator==(const BraillePageSetup&) const = default;

  // Blank cells and lines around the braille, as a person sets them.
  std::int32_t leftBlank() const;
  std::int32_t rightBlank() const;
  std::int32_t topBlank() const;
  std::int32_t bottomBlank() const;
  // Sizes and blanks to fields; an error when they leave no room or are out of range ("" when fine).
  static std::string fromSizes(std::int32_t cells, std::int32_t lines, std::int32_t left, std::int32_t right,
                               std::int32_t top, std::int32_t bottom, PageFields& out);

  PageSettings page() const;
  // The page and formats of `settings` with the code of `code`.
  static BraillePageSetup of(const BrailleCodeSettings& code, const PageSettings& settings);

  std::string text() const;
  // Nothing for an empty or damaged text.
  static std::optional<BraillePageSetup> fromText(std::string_view text);
};

} // namespace klt::braille
