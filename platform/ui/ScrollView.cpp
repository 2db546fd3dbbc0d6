/*
 * Puts a content view inside a Qt scroll area and follows the application's keyboard focus to keep
 * the focused control visible.
 */
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QScrollArea>

namespace klt::ui {

ScrollView::ScrollView(Layout contentLayout)
    : View(new QScrollArea, Layout::none), content_(std::make_shared<View>(contentLayout)) {
  auto* area = static_cast<QScrollArea*>(widget());
  area->setObjectName("scrollView");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidget(content_->widget());
  content_->widget()->setAutoFillBackground(false);
  // The signal reports focus moves in the whole application, hence the ancestor test. Passing area
  // as context ends the connection when it is destroyed.
  QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
    if (now && area->widget() && area->widget()->isAncestorOf(now)) area->ensureWidgetVisible(now);
  });
}

} // namespace klt::ui
