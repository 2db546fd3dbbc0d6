#include "screens/device/UIMyTextView.h"

#include "device/KLTypedText.h"

#include <cstdint>

namespace klt {

UIMyTextView::UIMyTextView(const std::string& accessibleName) : ui::TextView(accessibleName) {
  // The brailler may type one paragraph for a whole lesson: each piece it sends lays out only the
  // end of it.
  setLongParagraphPieces(kParagraphPiece);
}

void UIMyTextView::insertText(const std::string& typed) {
  const std::size_t p = selectedRange().location;
  if (p < fixedTextEnd_) return; // nothing goes into the fixed text
  bool removed = false;
  const std::string text = withoutBraces(typed, &removed);
  if (removed) {
    if (auto d = delegate_.lock()) d->bracesLeftOut();
  }
  if (text.empty()) return;
  replaceSelection(text);
  if (text != " " && text != "\n") return markUnsent();
  // The word up to and including the character just typed, with its line end as the brailler's.
  std::string piece = textInRange({fixedTextEnd_, p + 1 - fixedTextEnd_});
  std::string out;
  out.reserve(piece.size() + 1);
  for (char c : piece) {
    if (c == '\n') out += '\r';
    out += c;
  }
  fixedTextEnd_ = p + 1;
  markUnsent();
  if (auto d = delegate_.lock()) d->newTextReady(out);
}

void UIMyTextView::markUnsent() { setMarkedRange({fixedTextEnd_, length() - fixedTextEnd_}); }

bool UIMyTextView::selectUnsentPartOfSelection() {
  const ui::TextRange sel = selectedRange();
  if (sel.length == 0) return false;
  const auto m =
      static_cast<std::int64_t>(sel.location + sel.length) - static_cast<std::int64_t>(fixedTextEnd_);
  if (m <= 0) return false;
  setSelectedRange({fixedTextEnd_, static_cast<std::size_t>(m)});
  return true;
}

void UIMyTextView::deleteBackward() {
  if (selectedRange().location > fixedTextEnd_)
    deleteSelectionOrPrevious();
  else if (selectUnsentPartOfSelection())
    deleteSelectionOrPrevious();
  markUnsent();
}

void UIMyTextView::deleteForward() {
  if (selectedRange().location >= fixedTextEnd_)
    ui::TextView::deleteForward();
  else if (selectUnsentPartOfSelection())
    deleteSelectionOrPrevious();
  markUnsent();
}

void UIMyTextView::insertKelbourneText(const std::string& text) {
  if (text.empty()) return;
  const ui::TextRange sel = selectedRange();
  const std::size_t length = utf16Length(text);
  insertTextAt(fixedTextEnd_, text);
  const std::size_t p = sel.location >= fixedTextEnd_ ? sel.location + length : sel.location;
  fixedTextEnd_ += length;
  setSelectedRange({p, sel.length});
  markUnsent();
  // A reader at the end of the page follows what arrives; one reading further up stays there.
  if (sel.location >= fixedTextEnd_ - length) scrollToEnd();
}

} // namespace klt
