#pragma once
// A stack of screens under a title bar: the top screen's title in the middle, its bar buttons at
// the sides, and a back button (Alt+Left) to the screen below.

#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QStackedWidget>

#include <map>

namespace klt::ui {

class NavigationController : public ViewController {
public:
  explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
  ~NavigationController() override;

  void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
  // Returns the screen taken off, or nothing when only the root is left.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  void popToRootViewControllerAnimated(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> stack, bool animated);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const;

  void setNavigationBarHidden(bool hidden);
  bool isNavigationBarHidden() const { return barHidden_; }
  // The title shown in the bar (the top screen's), for tests and the sheet's window title.
  std::string barTitle() const;

  // Alt+Left, the Back mouse button: the back button's action when it shows. False when there is
  // nowhere to go back to.
  bool goBack();

  bool handleCancelKey() override;
  bool handleDefaultKey() override;
  void loadView() override;
  // The stack's own wish, else its top screen's, each direction on its own.
  ContentSize preferredContentSize() const override;

protected:
  std::vector<ViewController*> appearanceChildren() override;
  void childChanged(ViewController* child) override;

private:
  void adopt(ViewController& vc);
  void release(ViewController& vc);
  void show(ViewController* from, ViewController* to, bool animated);
  void updateBar();
  void focusScreen(ViewController& to, ViewController* from);

  std::vector<std::shared_ptr<ViewController>> stack_;
  QPointer<QWidget> bar_;
  QPointer<QWidget> leftArea_;
  QPointer<QWidget> rightArea_;
  QPointer<QLabel> titleLabel_;
  QPointer<QStackedWidget> stackWidget_;
  std::shared_ptr<BarButtonItem> backItem_;
  bool barHidden_ = false;
  std::map<ViewController*, QPointer<QWidget>> lastFocus_;
  QObject* backButtonFilter_ = nullptr;
};

} // namespace klt::ui
