#pragma once
// A screen: its view, made on first use, the life-cycle calls as it comes and goes, its title and
// bar buttons, and the screens it presents. A presented screen is a window-modal sheet over its
// presenter's window; nothing waits for it in a nested loop, answers come through callbacks.

#include "platform/ui/Image.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QDialog;

namespace klt::ui {

class NavigationController;
class TabBarController;

enum class ModalPresentationStyle { fullScreen, pageSheet, formSheet };
enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

// A width and a height in points; 0 where there is no wish.
struct ContentSize {
  int width = 0;
  int height = 0;
  bool operator==(const ContentSize&) const = default;
};

struct TabBarItem {
  std::string title;
  Image image;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
  ViewController();
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The screen's view; the first call loads it (loadView, then viewDidLoad).
  View& view();
  std::shared_ptr<View> viewPtr();
  bool isViewLoaded() const { return view_ != nullptr; }

  // Makes the view; the default is an empty vertical view. Overrides call setView.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}

  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  NavigationItem& navigationItem() { return navigationItem_; }
  TabBarItem& tabBarItem() { return tabBarItem_; }
  void setTabBarItem(TabBarItem item);

  // A bar button that switches editing on and off, titled Edit or Done.
  std::shared_ptr<BarButtonItem> editButtonItem();
  virtual void setEditing(bool editing, bool animated = false);
  bool isEditing() const { return editing_; }

  ViewController* parentViewController() const { return parent_; }
  NavigationController* navigationController() const;
  TabBarController* tabBarController() const;
  // The screen that presented this one (or the container holding this one).
  ViewController* presentingViewController() const;
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }

  void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  // Kept for the screens that set it; sheets appear without a transition.
  void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  // The size the screen asks for when it is shown in a sheet (0 = no wish in that direction).
  void setPreferredContentSize(int width, int height);
  // What a sheet showing this screen honours; a container asks the screen it shows for what it
  // does not set itself.
  virtual ContentSize preferredContentSize() const { return {preferredWidth_, preferredHeight_}; }

  // Shows vc as a sheet over this screen's window; completion runs once it is on screen.
  // A screen presents one screen at a time: a second present while one is shown is refused.
  bool presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                             std::function<void()> completion = {});
  // Closes the screen this one presented (and what that presented); called on a presented
  // screen, or one inside it, closes that screen. completion runs once it has gone.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

  // Between viewDidAppear and viewWillDisappear.
  bool isAppeared() const { return state_ == State::appeared; }
  bool isOnScreen() const { return state_ == State::appearing || state_ == State::appeared; }

  // The Escape key in a sheet: presses the screen's cancel or done bar button. Enter presses
  // its save or done button. Return false when there is none.
  virtual bool handleCancelKey();
  virtual bool handleDefaultKey();

  // Drives the life-cycle calls; used by the containers, the window and presentation.
  void beginAppearance(bool appearing, bool animated);
  void endAppearance(bool animated);

  // The top-level widget this screen is shown in, if any.
  QWidget* hostWindow();
  // Makes the screen's window the active one and puts the keyboard on `control` in it: a screen
  // reader speaks only what happens in the active window.
  void takeKeyboard(View& control);

protected:
  void setView(std::shared_ptr<View> view);
  // Containers: which children come and go with them.
  virtual std::vector<ViewController*> appearanceChildren() { return {}; }
  // Containers: a child's title or bar buttons changed.
  virtual void childChanged(ViewController* child) {}
  // The layer's own classes hook in here, before the screen's viewWillAppear runs.
  virtual void layerWillAppear() {}
  void setParent(ViewController* parent) { parent_ = parent; }
  void notifyParent();

  friend class NavigationController;
  friend class TabBarController;

private:
  enum class State { disappeared, appearing, appeared, disappearing };
  void closePresentation(std::function<void()> completion);
  void embedInSheet(ViewController& vc, QDialog* sheet, bool animated, std::function<void()> completion);

  std::shared_ptr<View> view_;
  std::string title_;
  NavigationItem navigationItem_;
  TabBarItem tabBarItem_;
  std::shared_ptr<BarButtonItem> editButton_;
  bool editing_ = false;
  ViewController* parent_ = nullptr;
  ViewController* presenting_ = nullptr;
  std::shared_ptr<ViewController> presented_;
  QPointer<QDialog> sheet_;
  // The sheet this screen is shown inside when it was presented from a screen in a sheet.
  QPointer<QDialog> hostSheet_;
  std::string sheetTitleBefore_;
  // Where the keyboard was in this screen when a screen was shown over it in its sheet.
  QPointer<QWidget> sheetFocus_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
  int preferredWidth_ = 0;
  int preferredHeight_ = 0;
  State state_ = State::disappeared;
  bool loading_ = false;
};

} // namespace klt::ui
