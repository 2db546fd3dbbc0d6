/*
 * Holds one root screen in a top-level Qt widget and drives its life-cycle calls as the widget is
 * shown, hidden or given another root. Where the root comes or goes, beginAppearance and
 * endAppearance bracket the change to the widgets, so the order of these steps matters. Host, the
 * widget itself, turns Qt's close and activation events into callbacks, which the setters store
 * directly in it.
 */
#include "platform/ui/Window.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/UiStyle.h"

#include <QAccessible>

#include <QCloseEvent>
#include <QEvent>
#include <QHideEvent>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

namespace klt::ui {

class Window::Host : public QWidget {
public:
  std::function<void(bool)> onActive;
  std::function<bool()> mayClose;

protected:
  void closeEvent(QCloseEvent* e) override {
    if (mayClose && !mayClose()) {
      e->ignore();
      return;
    }
    QWidget::closeEvent(e);
  }
  void hideEvent(QHideEvent* e) override {
    // The questions over the window would stay behind unanswered, their handlers never called.
    AlertController::declineAllOver(this);
    QWidget::hideEvent(e);
  }
  void changeEvent(QEvent* e) override {
    // Qt sends this event after the switch, so isActiveWindow() already gives the new state.
    if (e->type() == QEvent::ActivationChange && onActive) onActive(isActiveWindow());
    QWidget::changeEvent(e);
  }
};

Window::Window(const std::string& title) : host_(new Host) {
  detail::ensureStyle();
  host_->setObjectName("mainWindow");
  // A frame to screen readers (a bare widget would be a filler).
  host_->setProperty("kltOwnRole", static_cast<int>(QAccessible::Window));
  auto* layout = new QVBoxLayout(host_);
  layout->setContentsMargins(0, 0, 0, 0);
  host_->resize(900, 700);
  host_->setWindowTitle(detail::qs(title));
  setBackgroundColor(Color::white());
}

Window::~Window() {
  if (root_) {
    if (root_->isOnScreen()) {
      root_->beginAppearance(false, false);
      root_->endAppearance(false);
    }
    // Qt deletes a widget's children with it. The root is shared and may outlive the window, so
    // its view is taken out before host_ goes.
    if (root_->isViewLoaded() && root_->view().widget()) root_->view().widget()->setParent(nullptr);
  }
  delete host_;
}

void Window::setRootViewController(std::shared_ptr<ViewController> root) {
  // In a hidden window the swap makes no appearance calls; the new root gets them from
  // makeKeyAndVisible.
  const bool shown = host_->isVisible();
  if (root_) {
    if (shown) root_->beginAppearance(false, false);
    if (root_->isViewLoaded()) root_->view().widget()->setParent(nullptr);
    if (shown) root_->endAppearance(false);
  }
  root_ = std::move(root);
  if (!root_) return;
  // view() loads the view on first use, so viewDidLoad can run here, before the appearance calls.
  QWidget* w = root_->view().widget();
  host_->layout()->addWidget(w);
  // setParent leaves a widget hidden, so a view that was taken out of a window earlier needs this
  // to show again.
  w->show();
  if (shown) {
    root_->beginAppearance(true, false);
    root_->endAppearance(false);
  }
  detail::scheduleTabOrder(host_);
}

void Window::makeKeyAndVisible() {
  detail::assertMainThread();
  if (root_) root_->beginAppearance(true, false);
  host_->show();
  host_->raise();
  host_->activateWindow();
  if (root_) root_->endAppearance(false);
  detail::scheduleTabOrder(host_);
}

void Window::close() {
  // hide() sends no close event, so mayClose is not asked on this path.
  if (root_ && root_->isOnScreen()) {
    root_->beginAppearance(false, false);
    host_->hide();
    root_->endAppearance(false);
  } else {
    host_->hide();
  }
}

void Window::setTitle(const std::string& title) { host_->setWindowTitle(detail::qs(title)); }
void Window::resize(int width, int height) { host_->resize(width, height); }

void Window::setBackgroundColor(Color color) {
  QPalette pal = host_->palette();
  pal.setColor(QPalette::Window, detail::toQColor(color));
  host_->setPalette(pal);
  host_->setAutoFillBackground(true);
}

bool Window::isVisible() const { return host_->isVisible(); }
void Window::setOnActiveChange(std::function<void(bool)> f) { host_->onActive = std::move(f); }
void Window::setMayClose(std::function<bool()> f) { host_->mayClose = std::move(f); }

void Window::setMenuBar(QMenuBar* bar) {
  bar->setParent(host_);
  host_->layout()->setMenuBar(bar);
}
QWidget* Window::widget() const { return host_; }

} // namespace klt::ui
