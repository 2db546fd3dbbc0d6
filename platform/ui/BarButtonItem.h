#pragma once
// A button of the title bar: a system kind (add, edit, done, save, cancel, refresh) or a title.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QPushButton;

namespace klt::ui {

enum class SystemItem { add, edit, done, save, cancel, refresh };
enum class BarButtonStyle { plain, bordered, done };

class BarButtonItem {
public:
  explicit BarButtonItem(SystemItem item, std::function<void()> action = {});
  explicit BarButtonItem(const std::string& title, BarButtonStyle style = BarButtonStyle::plain,
                         std::function<void()> action = {});
  ~BarButtonItem();
  BarButtonItem(const BarButtonItem&) = delete;
  BarButtonItem& operator=(const BarButtonItem&) = delete;

  // The action usually captures the screen's `this` (or a weak pointer): a strong pointer to the
  // screen that owns the item would keep both alive for good.
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  // What screen readers and tests call the button ("Add" for the bare "+").
  const std::string& accessibleName() const { return accessibleName_; }
  void setAccessibleName(const std::string& name);
  bool isSystemItem() const { return system_; }
  SystemItem systemItem() const { return item_; }
  // Cancel and done answer Escape in a sheet; done and save answer Enter.
  bool isCancelKind() const;
  bool isDefaultKind() const;

  // Runs the action as a click would, when enabled.
  bool sendAction();
  // The drawn button, made on first use; the title bar that shows the item holds it.
  QPushButton* button();

private:
  void refresh();
  std::function<void()> action_;
  std::string title_;
  std::string accessibleName_;
  SystemItem item_ = SystemItem::done;
  BarButtonStyle style_ = BarButtonStyle::plain;
  bool system_ = false;
  bool enabled_ = true;
  QPointer<QPushButton> button_;
};

} // namespace klt::ui
