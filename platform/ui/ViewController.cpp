#include "platform/ui/ViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UiStyle.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace klt::ui {

namespace {

// The window of a presented screen. Escape and closing the window press the screen's cancel
// button, Enter its default one; the sheet itself never closes on its own.
class SheetDialog : public QDialog {
public:
  SheetDialog(QWidget* parent, std::weak_ptr<ViewController> vc) : QDialog(parent) {
    stack_.push_back(std::move(vc));
  }
  void reject() override {
    if (auto vc = top()) vc->handleCancelKey();
  }
  // Screens presented from the sheet's screen are shown inside it, one above the other.
  void push(std::weak_ptr<ViewController> vc) { stack_.push_back(std::move(vc)); }
  void pop(const ViewController* vc) {
    stack_.erase(std::remove_if(stack_.begin(), stack_.end(),
                                [vc](const auto& w) { return w.expired() || w.lock().get() == vc; }),
                 stack_.end());
  }
  std::shared_ptr<ViewController> top() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (auto vc = it->lock()) return vc;
    return nullptr;
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
      if (auto vc = top(); vc && vc->handleDefaultKey()) return e->accept();
      return e->ignore();
    }
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (auto vc = top()) vc->handleCancelKey();
  }
  // The keyboard was put on the first control before the window system made the sheet active, when
  // screen readers do not listen yet: they hear it again once the sheet is active.
  bool event(QEvent* e) override {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate && QAccessible::isActive())
      if (QWidget* f = focusWidget()) {
        QAccessibleEvent focus(f, QAccessible::Focus);
        // In a list, its current row.
        if (auto* list = qobject_cast<QAbstractItemView*>(f); list && list->currentIndex().isValid())
          focus.setChild(list->currentIndex().row());
        QAccessible::updateAccessibility(&focus);
      }
    return handled;
  }

private:
  std::vector<std::weak_ptr<ViewController>> stack_;
};

// The first control below the title bar takes the keyboard, so that Enter in a fresh sheet never
// presses its Cancel button.
void focusFirstControl(QWidget* root) {
  const auto order = detail::focusOrder(root);
  auto first = std::find_if(order.begin(), order.end(),
                            [](QWidget* w) { return !w->property("kltBarButton").toBool(); });
  if (first != order.end())
    (*first)->setFocus(Qt::TabFocusReason);
  else if (!order.empty())
    order.front()->setFocus(Qt::TabFocusReason);
}

std::string sheetTitle(ViewController& vc) {
  if (auto* nav = dynamic_cast<NavigationController*>(&vc)) {
    if (auto top = nav->topViewController()) {
      if (!top->navigationItem().title().empty()) return top->navigationItem().title();
      return top->title();
    }
  }
  return vc.title();
}

} // namespace

ViewController::ViewController() { detail::ensureStyle(); }

ViewController::~ViewController() {
  if (presented_) {
    presented_->presenting_ = nullptr;
    presented_.reset();
  }
  if (sheet_) {
    if (view_ && view_->widget()) view_->widget()->setParent(nullptr);
    delete sheet_.data();
  }
}

View& ViewController::view() { return *viewPtr(); }

std::shared_ptr<View> ViewController::viewPtr() {
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) setView(std::make_shared<View>(Layout::vertical));
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() { setView(std::make_shared<View>(Layout::vertical)); }

void ViewController::setView(std::shared_ptr<View> view) { view_ = std::move(view); }

void ViewController::setTitle(const std::string& title) {
  title_ = title;
  notifyParent();
  if (sheet_) sheet_->setWindowTitle(detail::qs(sheetTitle(*this)));
}

void ViewController::setTabBarItem(TabBarItem item) {
  tabBarItem_ = std::move(item);
  notifyParent();
}

void ViewController::notifyParent() {
  if (parent_) parent_->childChanged(this);
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
  if (!editButton_) {
    editButton_ = std::make_shared<BarButtonItem>(SystemItem::edit);
    editButton_->setAction([this] { setEditing(!editing_, true); });
  }
  return editButton_;
}

void ViewController::setEditing(bool editing, bool) {
  editing_ = editing;
  if (editButton_) {
    editButton_->setTitle(localized(editing ? "Done" : "Edit"));
    editButton_->setAccessibleName(localized(editing ? "Done" : "Edit"));
  }
}

NavigationController* ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

TabBarController* ViewController::tabBarController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
  return nullptr;
}

ViewController* ViewController::presentingViewController() const {
  for (const ViewController* p = this; p; p = p->parent_)
    if (p->presenting_) return p->presenting_;
  return nullptr;
}

void ViewController::setPreferredContentSize(int width, int height) {
  preferredWidth_ = width;
  preferredHeight_ = height;
}

void ViewController::takeKeyboard(View& control) {
  QWidget* window = hostWindow();
  if (window && window->isVisible() && QApplication::activeWindow() != window) window->activateWindow();
  control.becomeFirstResponder();
}

QWidget* ViewController::hostWindow() {
  if (view_ && view_->widget()) {
    QWidget* w = view_->widget()->window();
    if (w && w != view_->widget()) return w;
    if (w && w->isVisible()) return w;
  }
  if (parent_) return parent_->hostWindow();
  return nullptr;
}

bool ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
  detail::assertMainThread();
  if (!vc) return false;
  if (presented_) {
    log::error(log::format("present refused: \"%s\" is already presenting \"%s\"", title_.c_str(),
                           sheetTitle(*presented_).c_str()));
    return false;
  }
  if (vc->presenting_ || vc->parent_) {
    log::error("present refused: the screen is already shown");
    return false;
  }
  presented_ = vc;
  vc->presenting_ = this;

  QWidget* host = hostWindow();
  if (!host) host = QApplication::activeWindow();
  // At most one sheet over the main window: what a sheet presents is shown inside it.
  if (host && host->property("kltSheet").toBool()) {
    embedInSheet(*vc, static_cast<QDialog*>(host), animated, std::move(completion));
    return true;
  }
  auto* sheet = new SheetDialog(host, vc);
  sheet->setProperty("kltSheet", true);
  sheet->setObjectName("kltSheet");
  sheet->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* content = vc->view().widget();
  layout->addWidget(content);
  content->show();
  vc->sheet_ = sheet;

  // The content is loaded by now, so a stack knows its screen's wish.
  const ContentSize wish = vc->preferredContentSize();
  int w = wish.width > 0 ? wish.width : 540;
  int h = wish.height > 0 ? wish.height : 620;
  if (vc->presentationStyle_ == ModalPresentationStyle::fullScreen && host) {
    w = std::max(w, host->width());
    h = std::max(h, host->height());
  }
  if (host) {
    w = std::min(w, std::max(host->width(), 540));
    h = std::min(h, std::max(host->height(), 480));
  }
  // Never wider or taller than the screen, whatever the content asks for.
  if (QScreen* screen = host ? host->screen() : QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    w = std::min(w, room.width());
    h = std::min(h, room.height());
    sheet->setMaximumSize(room.size());
  }
  sheet->resize(w, h);
  sheet->setWindowTitle(detail::qs(sheetTitle(*vc)));

  vc->beginAppearance(true, animated);
  detail::stampWindowOrder(sheet);
  sheet->show();
  if (host) sheet->move(host->geometry().center() - QPoint(w / 2, h / 2));
  sheet->activateWindow();
  // Tab follows the layout; the first control below the title bar takes the keyboard, so that
  // Enter in a fresh sheet never presses its Cancel button.
  detail::fixTabOrder(sheet);
  focusFirstControl(sheet);

  std::weak_ptr<ViewController> weak = vc;
  detail::later(nullptr, [weak, animated, completion = std::move(completion)] {
    if (auto shown = weak.lock()) shown->endAppearance(animated);
    if (completion) completion();
  });
  return true;
}

void ViewController::embedInSheet(ViewController& vc, QDialog* sheet, bool animated,
                                  std::function<void()> completion) {
  auto* dialog = static_cast<SheetDialog*>(sheet);
  QWidget* content = vc.view().widget();
  // The screen beneath steps aside; the keyboard comes back to where it was when this one goes.
  if (auto below = dialog->top(); below && below->isViewLoaded()) {
    below->sheetFocus_ = QApplication::focusWidget();
    below->view().widget()->hide();
  }
  sheet->layout()->addWidget(content);
  content->show();
  dialog->push(vc.weak_from_this());
  vc.hostSheet_ = sheet;
  vc.sheetTitleBefore_ = detail::ss(sheet->windowTitle());
  sheet->setWindowTitle(detail::qs(sheetTitle(vc)));
  vc.beginAppearance(true, animated);
  detail::fixTabOrder(sheet);
  focusFirstControl(content);
  std::weak_ptr<ViewController> weak = vc.weak_from_this();
  detail::later(nullptr, [weak, animated, completion = std::move(completion)] {
    if (auto shown = weak.lock()) shown->endAppearance(animated);
    if (completion) completion();
  });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  detail::assertMainThread();
  if (!presented_) {
    // Called on the presented screen (or a screen inside it): its presenter closes it.
    ViewController* root = this;
    while (root->parent_ && !root->presenting_)
      root = root->parent_;
    if (root->presenting_)
      root->presenting_->dismissViewControllerAnimated(animated, std::move(completion));
    else if (completion)
      detail::later(nullptr, std::move(completion));
    return;
  }
  closePresentation(std::move(completion));
}

void ViewController::closePresentation(std::function<void()> completion) {
  auto target = std::move(presented_);
  presented_.reset();
  // What the closing screen presented goes with it.
  if (target->presented_) target->closePresentation({});
  target->presenting_ = nullptr;
  target->beginAppearance(false, false);
  if (QPointer<QDialog> host = target->hostSheet_) {
    // Shown inside a sheet: the screen beneath comes back in the same window.
    target->hostSheet_ = nullptr;
    auto* dialog = static_cast<SheetDialog*>(host.data());
    dialog->pop(target.get());
    if (target->view_ && target->view_->widget()) {
      target->view_->widget()->hide();
      target->view_->widget()->setParent(nullptr);
    }
    host->setWindowTitle(detail::qs(target->sheetTitleBefore_));
    if (auto below = dialog->top(); below && below->isViewLoaded()) {
      QWidget* page = below->view().widget();
      page->show();
      detail::fixTabOrder(host);
      // The keyboard goes back to where it was in this sheet, else to the screen's first control,
      // else to the sheet itself, which a screen reader reads by its title: a screen with nothing
      // to press yet (a wait) would leave the keyboard, and the reader, on nothing.
      QWidget* back = below->sheetFocus_;
      if (back && back->isVisible() && host->isAncestorOf(back))
        back->setFocus(Qt::OtherFocusReason);
      else if (!detail::focusOrder(page).empty())
        focusFirstControl(page);
      else
        host->setFocus(Qt::OtherFocusReason);
    }
    detail::later(nullptr, [target, completion = std::move(completion)] {
      target->endAppearance(false);
      if (completion) completion();
    });
    return;
  }
  QPointer<QDialog> sheet = target->sheet_;
  target->sheet_ = nullptr;
  if (sheet) {
    QWidget* beneath = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    const bool wasActive = sheet->isActiveWindow();
    sheet->hide();
    // The screen keeps its view for the next time it is shown.
    if (target->view_ && target->view_->widget()) target->view_->widget()->setParent(nullptr);
    sheet->deleteLater();
    detail::handBackKeyboard(beneath, wasActive);
  }
  detail::later(nullptr, [target, completion = std::move(completion)] {
    target->endAppearance(false);
    if (completion) completion();
  });
}

bool ViewController::handleCancelKey() {
  for (const auto* items : {&navigationItem_.leftBarButtonItems(), &navigationItem_.rightBarButtonItems()})
    for (const auto& item : *items)
      if (item->isCancelKind() && item->isEnabled()) return item->sendAction();
  return false;
}

bool ViewController::handleDefaultKey() {
  for (SystemItem kind : {SystemItem::save, SystemItem::done})
    for (const auto* items : {&navigationItem_.rightBarButtonItems(), &navigationItem_.leftBarButtonItems()})
      for (const auto& item : *items)
        if (item->isSystemItem() && item->systemItem() == kind && item->isEnabled())
          return item->sendAction();
  return false;
}

void ViewController::beginAppearance(bool appearing, bool animated) {
  if (appearing) {
    if (state_ == State::appearing || state_ == State::appeared) return;
    view();
    state_ = State::appearing;
    layerWillAppear();
    viewWillAppear(animated);
  } else {
    if (state_ == State::disappearing || state_ == State::disappeared) return;
    state_ = State::disappearing;
    viewWillDisappear(animated);
  }
  for (ViewController* child : appearanceChildren())
    child->beginAppearance(appearing, animated);
}

void ViewController::endAppearance(bool animated) {
  if (state_ == State::appearing) {
    state_ = State::appeared;
    viewDidAppear(animated);
  } else if (state_ == State::disappearing) {
    state_ = State::disappeared;
    viewDidDisappear(animated);
  } else {
    return;
  }
  for (ViewController* child : appearanceChildren())
    child->endAppearance(animated);
}

} // namespace klt::ui
