#pragma once
// A line (or lines) of text.

#include "platform/ui/View.h"

namespace klt::ui {

enum class TextAlignment { left, center, right };

class Label : public View {
public:
  explicit Label(const std::string& text = {});
  void setText(const std::string& text);
  std::string text() const;
  void setTextColor(Color color);
  Color textColor() const { return color_; }
  // The colour the application's style gives this label already (by its properties): taken as
  // its colour without a style sheet of its own, and again by setTextColor without one.
  void setStyleColor(Color color);
  void setTextAlignment(TextAlignment alignment);
  void setBold(bool bold);
  void setFontSize(double points);
  // 0 wraps over as many lines as needed, 1 keeps one line.
  void setNumberOfLines(int lines);

private:
  Color color_ = Color::black();
  Color styleColor_ = Color::black();
};

} // namespace klt::ui
