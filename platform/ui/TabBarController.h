#pragma once
// Screens side by side behind tabs; one shows at a time. Ctrl+1..9 and Ctrl+Page Up/Down switch.

#include "platform/ui/ViewController.h"

#include <QStackedWidget>
#include <QTabBar>

namespace klt::ui {

class TabBarController : public ViewController {
public:
  TabBarController();
  ~TabBarController() override;

  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  std::shared_ptr<ViewController> selectedViewController() const;
  // The tab title: the item's title, else the screen's, else (for a stack) its root screen's.
  std::string tabTitle(int index) const;
  // Least width of each tab.
  void setItemWidth(int points);
  // What Ctrl+1..9 and Ctrl+Page Up/Down do: select the tab, say which it is and put the keyboard
  // in its list.
  void switchToTab(int index);

  void loadView() override;
  bool handleCancelKey() override;
  bool handleDefaultKey() override;

protected:
  std::vector<ViewController*> appearanceChildren() override;
  void childChanged(ViewController* child) override;

private:
  void rebuildTabs();

  std::vector<std::shared_ptr<ViewController>> controllers_;
  int selected_ = -1;
  int itemWidth_ = 110;
  QPointer<QTabBar> tabBar_;
  QPointer<QStackedWidget> stackWidget_;
  bool rebuilding_ = false;
};

} // namespace klt::ui
