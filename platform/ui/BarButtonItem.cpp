/*
 * Keeps a bar button's title, spoken name, style and action apart from its widget, which is made
 * on first request. Setters change the stored values and then call refresh, which copies them to
 * the button if there is one, so an item can be set up fully before it has a widget. Clicks and
 * direct calls both go through sendAction.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Strings.h"
#include "platform/ui/UiStyle.h"

#include <QPushButton>
#include <QStyle>

namespace klt::ui {

namespace {

std::string systemName(SystemItem item) {
  switch (item) {
  case SystemItem::add: return "Add";
  case SystemItem::edit: return "Edit";
  case SystemItem::done: return "Done";
  case SystemItem::save: return "Save";
  case SystemItem::cancel: return "Cancel";
  case SystemItem::refresh: return "Refresh";
  }
  return {};
}

// The glyph drawn for the icon-only kinds; the others show their localised word.
const char* systemGlyph(SystemItem item) {
  switch (item) {
  case SystemItem::add: return "+";
  case SystemItem::refresh: return "\u21bb";
  default: return nullptr;
  }
}

} // namespace

BarButtonItem::BarButtonItem(SystemItem item, std::function<void()> action)
    : action_(std::move(action)), item_(item), system_(true) {
  // An add item shows "+" but is still spoken as the localised word for Add; kinds without a glyph
  // use the word for both.
  title_ = systemGlyph(item) ? systemGlyph(item) : localized(systemName(item));
  accessibleName_ = localized(systemName(item));
  if (item == SystemItem::done || item == SystemItem::save) style_ = BarButtonStyle::done;
}

BarButtonItem::BarButtonItem(const std::string& title, BarButtonStyle style, std::function<void()> action)
    : action_(std::move(action)), title_(title), accessibleName_(title), style_(style) {}

// The item owns its button. If a parent widget deleted it first, the pointer is null and the
// delete does nothing.
BarButtonItem::~BarButtonItem() { delete button_.data(); }

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  refresh();
}

void BarButtonItem::setTitle(const std::string& title) {
  // Must be worked out before title_ changes. An item titled and named Edit becomes Done in both,
  // while a name set separately stays. Glyph kinds keep their word, as a symbol would make a poor
  // spoken name.
  const bool nameWasTitle = accessibleName_ == title_ || accessibleName_.empty();
  title_ = title;
  if (nameWasTitle && !(system_ && systemGlyph(item_))) accessibleName_ = title;
  refresh();
}

void BarButtonItem::setAccessibleName(const std::string& name) {
  accessibleName_ = name;
  refresh();
}

bool BarButtonItem::isCancelKind() const {
  return system_ && (item_ == SystemItem::cancel || item_ == SystemItem::done);
}
bool BarButtonItem::isDefaultKind() const {
  return system_ && (item_ == SystemItem::save || item_ == SystemItem::done);
}

bool BarButtonItem::sendAction() {
  // False means disabled; an enabled item with no action still returns true.
  if (!enabled_) return false;
  // Keep the action alive while it runs: it may replace this item's action or drop the item.
  auto action = action_;
  if (action) action();
  return true;
}

QPushButton* BarButtonItem::button() {
  if (!button_) {
    button_ = new detail::PushButton;
    button_->setProperty("kltBarButton", true);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setAutoDefault(false);
    button_->setCursor(Qt::PointingHandCursor);
    detail::setExpectedRole(button_, QAccessible::Button);
    // The closure may hold a plain this because the destructor deletes the button along with the
    // item.
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { sendAction(); });
    refresh();
  }
  return button_;
}

void BarButtonItem::refresh() {
  if (!button_) return;
  // Taken before the new name is set, so that tellRenamed can compare the two and announce a
  // change on the focused button.
  const QString before = button_->accessibleName();
  button_->setText(detail::qs(title_));
  button_->setAccessibleName(detail::qs(accessibleName_));
  button_->setObjectName(detail::qs(accessibleName_));
  button_->setToolTip(detail::qs(accessibleName_));
  button_->setEnabled(enabled_);
  button_->setProperty("kltBold", style_ == BarButtonStyle::done);
  button_->setProperty("kltIconOnly", system_ && systemGlyph(item_) != nullptr);
  // Style rules that depend on properties are not reapplied when a property changes, so the button
  // is polished afresh.
  button_->style()->unpolish(button_);
  button_->style()->polish(button_);
  detail::tellRenamed(button_, before);
}

} // namespace klt::ui
