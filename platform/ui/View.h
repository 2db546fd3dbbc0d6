#pragma once
// The base of every control and container: a drawn area with subviews in a simple layout.
// A view owns its subviews; a control that a screen also keeps survives its superview going.

#include "platform/ui/Color.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace klt::ui {

enum class Layout {
  vertical,   // subviews top to bottom
  horizontal, // subviews left to right
  form,       // labelled rows: addRow(label, field)
  none        // the subclass lays out its own drawing
};

class View : public std::enable_shared_from_this<View> {
public:
  explicit View(Layout layout = Layout::vertical);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The toolkit widget, for the layer itself, the application's window and test helpers.
  QWidget* widget() const;

  void addSubview(std::shared_ptr<View> view, int stretch = 0);
  void insertSubview(std::shared_ptr<View> view, int index, int stretch = 0);
  // A labelled row of a form: the label names the field for screen readers and is its buddy.
  void addRow(const std::string& label, std::shared_ptr<View> field);
  void addStretch(int stretch = 1);
  void addSpacing(int points);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  Layout layout() const { return layout_; }

  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }
  void setEnabled(bool enabled);
  bool isEnabled() const;

  // The object name that tests and the code find a control by.
  void setName(const std::string& name);
  std::string name() const;
  // What a screen reader says; controls default it to their title or label.
  void setAccessibleName(const std::string& name);
  std::string accessibleName() const;
  void setAccessibleDescription(const std::string& text);
  void setToolTip(const std::string& text);

  void setTag(int tag) { tag_ = tag; }
  int tag() const { return tag_; }
  // This view or the first subview (depth first) with the tag.
  View* viewWithTag(int tag);

  void setBackgroundColor(Color color);
  void setMargins(int left, int top, int right, int bottom);
  void setSpacing(int points);
  void setFixedSize(int width, int height);
  void setFixedHeight(int height);
  void setFixedWidth(int width);
  void setMinimumSize(int width, int height);
  void setMaximumWidth(int width);

  // Keyboard focus.
  void becomeFirstResponder();
  bool isFirstResponder() const;

  // A key in Qt's portable text form ("Ctrl+S", "F3") that runs handler while the keyboard is
  // anywhere inside this view (a screen's own keys inside a sheet, where the menu bar is not).
  void addShortcut(const std::string& keys, std::function<void()> handler);

protected:
  // For controls: the widget is theirs, laid out inside as they choose.
  explicit View(QWidget* widget, Layout layout = Layout::none);
  // Re-applies the hidden flag after the widget moved to another parent.
  void applyVisibility();
  void attach(View& child, int index, int stretch);

private:
  void createLayout();

  QPointer<QWidget> widget_;
  Layout layout_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  bool hidden_ = false;
  int tag_ = 0;
};

} // namespace klt::ui
