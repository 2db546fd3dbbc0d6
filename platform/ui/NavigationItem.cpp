/*
 * Each setter here stores its value and then runs the one onChange_ callback, if set, without
 * comparing old and new, so writing the same title twice notifies twice.
 */
#include "platform/ui/NavigationItem.h"

namespace klt::ui {

void NavigationItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}

// A null item becomes an empty list rather than a list holding null. Either way the whole previous
// list on this side is replaced, and the list setter gives the single notification.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setLeftBarButtonItems(item ? BarButtonItems{std::move(item)} : BarButtonItems{});
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setRightBarButtonItems(item ? BarButtonItems{std::move(item)} : BarButtonItems{});
}
void NavigationItem::setLeftBarButtonItems(BarButtonItems items) {
  left_ = std::move(items);
  changed();
}
void NavigationItem::setRightBarButtonItems(BarButtonItems items) {
  right_ = std::move(items);
  changed();
}
std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
  return left_.empty() ? nullptr : left_.front();
}
std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
  return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  changed();
}
void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
  supplement_ = supplement;
  changed();
}
void NavigationItem::setBackButtonTitle(const std::string& title) {
  backTitle_ = title;
  changed();
}

} // namespace klt::ui
