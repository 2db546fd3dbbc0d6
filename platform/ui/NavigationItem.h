#pragma once
// What a screen shows in the title bar: its title and its bar buttons.

#include "platform/ui/BarButtonItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klt::ui {

using BarButtonItems = std::vector<std::shared_ptr<BarButtonItem>>;

class NavigationItem {
public:
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }

  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
  // Left items from the left edge inwards; right items from the right edge inwards.
  void setLeftBarButtonItems(BarButtonItems items);
  void setRightBarButtonItems(BarButtonItems items);
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
  const BarButtonItems& leftBarButtonItems() const { return left_; }
  const BarButtonItems& rightBarButtonItems() const { return right_; }

  void setHidesBackButton(bool hides);
  bool hidesBackButton() const { return hidesBackButton_; }
  // Left items stand beside the back button instead of replacing it.
  void setLeftItemsSupplementBackButton(bool supplement);
  bool leftItemsSupplementBackButton() const { return supplement_; }
  // The title of the back button that leads back to this screen; empty uses the title.
  void setBackButtonTitle(const std::string& title);
  const std::string& backButtonTitle() const { return backTitle_; }

  // The title bar showing this item redraws on every change.
  void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }

private:
  void changed() {
    if (onChange_) onChange_();
  }
  std::string title_;
  std::string backTitle_;
  BarButtonItems left_;
  BarButtonItems right_;
  bool hidesBackButton_ = false;
  bool supplement_ = false;
  std::function<void()> onChange_;
};

} // namespace klt::ui
