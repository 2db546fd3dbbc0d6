/*
 * Keeps two trees in step: views held by shared_ptr, and the Qt widgets that draw them.
 * Construction gives a widget its layout; adding a subview first detaches it from any old
 * superview, then records it in subviews_ and places its widget, and removal undoes both sides.
 * widget_ is a QPointer, which turns null when Qt deletes the widget, so the methods test it
 * before use and otherwise do nothing or return an empty value. The hidden flag lives in the view,
 * so it outlasts moves between parents.
 */
#include "platform/ui/View.h"

#include "platform/ui/UiStyle.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QPalette>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace klt::ui {

using detail::qs;
using detail::ss;

View::View(Layout layout) : View(new QWidget, layout) {}

View::View(QWidget* widget, Layout layout) : widget_(widget), layout_(layout) {
  detail::assertMainThread();
  detail::ensureStyle();
  createLayout();
}

// Deleting a QWidget deletes its child widgets too, hence the order here: survivors are unparented
// first, the other subviews then go with their views, and our own widget goes last, with leftovers
// such as the row labels.
View::~View() {
  // A subview that someone else still holds keeps its widget: take it out before ours goes.
  for (auto& sub : subviews_) {
    sub->superview_ = nullptr;
    if (sub.use_count() > 1 && sub->widget_) sub->widget_->setParent(nullptr);
  }
  subviews_.clear();
  delete widget_.data();
}

void View::createLayout() {
  if (!widget_) return;
  QLayout* l = nullptr;
  switch (layout_) {
  case Layout::vertical: l = new QVBoxLayout(widget_); break;
  case Layout::horizontal: l = new QHBoxLayout(widget_); break;
  case Layout::form: {
    auto* form = new QFormLayout(widget_);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    l = form;
    break;
  }
  // No layout is installed, so attach() only parents a child's widget and its position is left to
  // the subclass.
  case Layout::none: return;
  }
  l->setContentsMargins(0, 0, 0, 0);
}

QWidget* View::widget() const { return widget_.data(); }

void View::attach(View& child, int index, int stretch) {
  if (!widget_ || !child.widget_) return;
  if (auto* box = qobject_cast<QBoxLayout*>(widget_->layout())) {
    if (index < 0)
      box->addWidget(child.widget_, stretch);
    else
      box->insertWidget(index, child.widget_, stretch);
  } else if (auto* form = qobject_cast<QFormLayout*>(widget_->layout())) {
    if (index < 0)
      form->addRow(child.widget_);
    else
      form->insertRow(index, child.widget_);
  } else {
    child.widget_->setParent(widget_);
  }
  // Qt hides a widget when setParent() moves it, so the view's own flag has to be applied again
  // here.
  child.applyVisibility();
}

void View::addSubview(std::shared_ptr<View> view, int stretch) {
  insertSubview(std::move(view), -1, stretch);
}

void View::insertSubview(std::shared_ptr<View> view, int index, int stretch) {
  if (!view || view.get() == this) return;
  auto keep = view;
  // Removal comes before the insertion, so index counts the subviews without this one when it
  // moves within the same parent: with A, B, C, inserting A at 2 gives B, C, A.
  view->removeFromSuperview();
  view->superview_ = this;
  if (index < 0 || index > static_cast<int>(subviews_.size()))
    subviews_.push_back(view);
  else
    subviews_.insert(subviews_.begin() + index, view);
  attach(*view, index, stretch);
}

void View::addRow(const std::string& label, std::shared_ptr<View> field) {
  if (!field || !widget_) return;
  auto* form = qobject_cast<QFormLayout*>(widget_->layout());
  // Without a form layout the field becomes a plain subview and the label text is dropped.
  if (!form) {
    addSubview(field);
    return;
  }
  field->removeFromSuperview();
  field->superview_ = this;
  subviews_.push_back(field);
  auto* text = new QLabel(qs(label), widget_);
  text->setObjectName(qs(label));
  text->setBuddy(field->widget_);
  if (field->widget_) {
    // A name the field already carries wins over the label.
    if (field->widget_->accessibleName().isEmpty()) field->widget_->setAccessibleName(qs(label));
    form->addRow(text, field->widget_);
  }
  field->applyVisibility();
}

void View::addStretch(int stretch) {
  if (!widget_) return;
  if (auto* box = qobject_cast<QBoxLayout*>(widget_->layout())) box->addStretch(stretch);
}

void View::addSpacing(int points) {
  if (!widget_) return;
  if (auto* box = qobject_cast<QBoxLayout*>(widget_->layout())) box->addSpacing(points);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  superview_ = nullptr;
  // The parent's vector may hold the last reference; without self, the erase below could destroy
  // this view before its widget is detached.
  auto self = shared_from_this();
  auto& subs = parent->subviews_;
  subs.erase(std::remove_if(subs.begin(), subs.end(), [this](const auto& v) { return v.get() == this; }),
             subs.end());
  if (widget_) {
    if (parent->widget_ && parent->widget_->layout()) parent->widget_->layout()->removeWidget(widget_);
    widget_->setParent(nullptr);
  }
}

void View::applyVisibility() {
  if (widget_) widget_->setVisible(!hidden_);
}

void View::setHidden(bool hidden) {
  // The flag is kept even when the widget cannot be shown yet; attach() applies it later.
  hidden_ = hidden;
  // A widget without a parent would become a window of its own; it shows once attached.
  if (widget_ && (widget_->parentWidget() || hidden)) widget_->setVisible(!hidden);
}

void View::setEnabled(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
}
// Qt also reports a widget as disabled while one of its ancestors is.
bool View::isEnabled() const { return widget_ && widget_->isEnabled(); }

void View::setName(const std::string& name) {
  if (widget_) widget_->setObjectName(qs(name));
}
std::string View::name() const { return widget_ ? ss(widget_->objectName()) : std::string(); }

void View::setAccessibleName(const std::string& name) {
  if (widget_) widget_->setAccessibleName(qs(name));
}
std::string View::accessibleName() const { return widget_ ? ss(widget_->accessibleName()) : std::string(); }

void View::setAccessibleDescription(const std::string& text) {
  if (widget_) widget_->setAccessibleDescription(qs(text));
}

void View::setToolTip(const std::string& text) {
  if (widget_) widget_->setToolTip(qs(text));
}

// Tags start at 0, so searching for 0 returns this view itself unless it was given another tag.
View* View::viewWithTag(int tag) {
  if (tag_ == tag) return this;
  for (auto& sub : subviews_)
    if (View* found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

void View::setBackgroundColor(Color color) {
  if (!widget_) return;
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, detail::toQColor(color));
  widget_->setPalette(pal);
  // Qt paints the Window colour of a child widget only with auto-fill on; alpha 0 turns it off and
  // lets the parent show through.
  widget_->setAutoFillBackground(color.a != 0);
}

void View::setMargins(int left, int top, int right, int bottom) {
  // Replaces the zero margins from createLayout(); without a layout this has no effect.
  if (widget_ && widget_->layout()) widget_->layout()->setContentsMargins(left, top, right, bottom);
}

void View::setSpacing(int points) {
  if (widget_ && widget_->layout()) widget_->layout()->setSpacing(points);
}

void View::setFixedSize(int width, int height) {
  if (widget_) widget_->setFixedSize(width, height);
}
void View::setFixedHeight(int height) {
  if (widget_) widget_->setFixedHeight(height);
}
void View::setFixedWidth(int width) {
  if (widget_) widget_->setFixedWidth(width);
}
void View::setMinimumSize(int width, int height) {
  if (widget_) widget_->setMinimumSize(width, height);
}
void View::setMaximumWidth(int width) {
  if (widget_) widget_->setMaximumWidth(width);
}

void View::becomeFirstResponder() {
  // In an inactive window the focus takes effect only once that window becomes active, and until
  // then isFirstResponder() is false.
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}
bool View::isFirstResponder() const { return widget_ && widget_->hasFocus(); }

void View::addShortcut(const std::string& keys, std::function<void()> handler) {
  if (!widget_ || keys.empty() || !handler) return;
  auto* shortcut = new QShortcut(QKeySequence(qs(keys)), widget_);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  // The handler lives as long as the widget, so one that captures a shared_ptr to this view would
  // keep the view alive.
  QObject::connect(shortcut, &QShortcut::activated, widget_, std::move(handler));
}

} // namespace klt::ui
