#pragma once
// "Show Print": the print of a braille file fetched from the brailler (ASCII braille), back
// translated with the brailler's table at its backward grade, for a teacher who does not read
// braille. Shown read-only beside the raw braille, with a Done button.

#include <optional>
#include <string>

namespace klt {

namespace ui {
class ViewController;
}

// The print of ASCII braille; nothing when the text is not ASCII braille (a plain text file).
std::optional<std::string> printOfBraille(const std::string& braille);
// Presents the print over `from` (title: the file's name), or says why there is none.
void showPrint(ui::ViewController& from, const std::string& title, const std::string& braille);

} // namespace klt
