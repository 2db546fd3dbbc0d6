#pragma once
// The whiteboard's page: text before fixedTextEnd has been sent or received and stays as it is;
// only what the user typed after it can change until it is sent, a word at a time. Received text
// always lands between the two.

#include "platform/ui/TextView.h"

#include <cstddef>
#include <memory>
#include <string>

namespace klt {

class UIBoardTextViewDelegate {
public:
  virtual ~UIBoardTextViewDelegate() = default;
  // A piece of typed text ready for the brailler: up to and including a space or a line end
  // (given as CR LF).
  virtual void newTextReady(const std::string& text) = 0;
  // Braces were typed, pasted or dropped: they were left out of the page.
  virtual void bracesLeftOut() {}
};

class UIMyTextView : public ui::TextView {
public:
  static constexpr std::size_t kParagraphPiece = 1024;

  explicit UIMyTextView(const std::string& accessibleName = {});

  // In UTF-16 units: the text before it is fixed.
  std::size_t fixedTextEnd() const { return fixedTextEnd_; }

  // Weak, as a text view's delegate is: the page outlives the screens that show it.
  void setDelegate(std::weak_ptr<UIBoardTextViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<UIBoardTextViewDelegate> delegate() const { return delegate_.lock(); }

  // Braces are left out: nothing on the page can become a command for the brailler.
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // The forward delete key keeps to the same rule: nothing of the fixed text goes.
  void deleteForward() override;
  // Received text, put in at the end of the fixed part without being sent back.
  void insertKelbourneText(const std::string& text);

private:
  // Shows the unsent text apart from the fixed text.
  void markUnsent();
  // Selects what of the selection lies after the fixed text; false when nothing does.
  bool selectUnsentPartOfSelection();

  std::size_t fixedTextEnd_ = 0;
  std::weak_ptr<UIBoardTextViewDelegate> delegate_;
};

} // namespace klt
