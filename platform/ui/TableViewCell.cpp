#include "platform/ui/TableViewCell.h"

#include "platform/ui/ImagePixmap.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UiStyle.h"

#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include <functional>

namespace klt::ui {

namespace {

// The row as drawn: a focusable frame that hands clicks and keys to its table.
class CellWidget : public QFrame {
public:
  TableViewCell* cell = nullptr;

  CellWidget() {
    setProperty("kltCell", true);
    setProperty("kltOwnRole", static_cast<int>(QAccessible::ListItem));
    // The list is the Tab stop; a row is never one of its own.
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(46);
    setAttribute(Qt::WA_StyledBackground);
  }

protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QFrame::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && cell && cell->tableView()) {
      // The row shows through its own widget (it holds controls): the list keeps the keyboard.
      if (auto path = cell->tableView()->indexPathForCell(*cell)) {
        TableView* table = cell->tableView();
        table->focusRow(*path);
        table->activateRow(*path);
      }
      return;
    }
    QFrame::mouseReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (cell && cell->tableView() && cell->tableView()->handleKey(*cell, e->key(), e->modifiers()))
      return e->accept();
    QFrame::keyPressEvent(e);
  }

private:
  bool pressed_ = false;
};

// Controls added to a row's content view after the row was drawn make it show through its own
// widget; the table hears of it here.
class ContentWatcher : public QObject {
public:
  std::function<void()> changed;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved) && changed) changed();
    return QObject::eventFilter(o, e);
  }
};

} // namespace

TableViewCell::TableViewCell(CellStyle style, const std::string& reuseIdentifier)
    : View(new CellWidget, Layout::none), style_(style), reuseIdentifier_(reuseIdentifier),
      text_(std::make_shared<Label>()), detail_(std::make_shared<Label>()),
      content_(std::make_shared<View>(Layout::horizontal)) {
  auto* w = static_cast<CellWidget*>(widget());
  w->cell = this;
  detail::setExpectedRole(w, QAccessible::ListItem);
  w->setObjectName(reuseIdentifier.empty() ? "cell" : detail::qs(reuseIdentifier));

  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(14, 6, 12, 6);
  row->setSpacing(10);

  deleteControl_ = new QToolButton(w);
  deleteControl_->setObjectName("kltDeleteControl");
  deleteControl_->setText("\u2212");
  // Accessories are drawn parts of the row, reached by keys on the row, not Tab stops.
  deleteControl_->setFocusPolicy(Qt::NoFocus);
  deleteControl_->setCursor(Qt::PointingHandCursor);
  detail::setExpectedRole(deleteControl_, QAccessible::Button);
  deleteControl_->hide();
  QObject::connect(deleteControl_, &QToolButton::clicked, w, [this] {
    if (table_)
      if (auto path = table_->indexPathForCell(*this)) table_->beginDeleteConfirmation(*path);
  });
  row->addWidget(deleteControl_);

  imageLabel_ = new QLabel(w);
  imageLabel_->setFixedSize(28, 28);
  imageLabel_->setProperty("kltDecorative", true);
  imageLabel_->hide();
  row->addWidget(imageLabel_);

  QWidget* textWidget = text_->widget();
  QWidget* detailWidget = detail_->widget();
  textWidget->setProperty("kltCellText", true);
  detailWidget->setProperty("kltCellDetail", true);
  textWidget->setObjectName("textLabel");
  detailWidget->setObjectName("detailTextLabel");
  switch (style) {
  case CellStyle::defaultStyle:
    row->addWidget(textWidget, 1);
    detailWidget->setParent(w);
    detailWidget->hide();
    break;
  case CellStyle::value1:
    row->addWidget(textWidget, 1);
    row->addWidget(detailWidget);
    detail_->setTextAlignment(TextAlignment::right);
    break;
  case CellStyle::value2: {
    textWidget->setProperty("kltValue2Label", true);
    textWidget->setProperty("kltCellText", false);
    textWidget->setMinimumWidth(130);
    text_->setTextAlignment(TextAlignment::right);
    detailWidget->setProperty("kltCellDetail", false);
    detailWidget->setProperty("kltCellText", true);
    row->addWidget(textWidget);
    row->addWidget(detailWidget, 1);
    break;
  }
  case CellStyle::subtitle: {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(textWidget);
    column->addWidget(detailWidget);
    detail_->setFontSize(9.5);
    row->addLayout(column, 1);
    break;
  }
  }
  text_->setNumberOfLines(1);
  detail_->setNumberOfLines(1);
  text_->setTextColor(style == CellStyle::value2 ? Color::blue() : Color::black());
  if (style == CellStyle::value2) text_->setBold(true);
  detail_->setTextColor(style == CellStyle::value2 ? Color::black() : Color::gray());

  row->addWidget(content_->widget());
  content_->setSpacing(8);
  content_->widget()->setObjectName("contentView");
  auto* watcher = new ContentWatcher;
  watcher->setParent(content_->widget());
  watcher->changed = [this] {
    if (table_) table_->scheduleVisibleRows();
  };
  content_->widget()->installEventFilter(watcher);

  confirmButton_ = new detail::PushButton(detail::qs(localized("Delete")), w);
  confirmButton_->setObjectName("kltDeleteConfirm");
  confirmButton_->setAccessibleName(detail::qs(localized("Delete")));
  confirmButton_->setAutoDefault(false);
  confirmButton_->setFocusPolicy(Qt::ClickFocus);
  detail::setExpectedRole(confirmButton_, QAccessible::Button);
  confirmButton_->hide();
  QObject::connect(confirmButton_, &QPushButton::clicked, w, [this] {
    if (table_) table_->confirmDeletion();
  });
  row->addWidget(confirmButton_);

  detailButton_ = new QToolButton(w);
  detailButton_->setObjectName("kltDetailButton");
  detailButton_->setText("i");
  detailButton_->setFocusPolicy(Qt::NoFocus);
  detail::setExpectedRole(detailButton_, QAccessible::Button);
  detailButton_->hide();
  QObject::connect(detailButton_, &QToolButton::clicked, w, [this] {
    if (table_)
      if (auto path = table_->indexPathForCell(*this)) table_->tapAccessoryButton(*path);
  });
  row->addWidget(detailButton_);
  accessoryLabel_ = new QLabel(w);
  accessoryLabel_->setProperty("kltAccessory", true);
  accessoryLabel_->setProperty("kltDecorative", true);
  accessoryLabel_->hide();
  row->addWidget(accessoryLabel_);
  updateLayout();
}

TableViewCell::~TableViewCell() {
  if (auto* w = static_cast<CellWidget*>(widget())) w->cell = nullptr;
}

void TableViewCell::setText(const std::string& text) {
  text_->setText(text);
  updateLayout();
}

void TableViewCell::setDetailText(const std::string& text) {
  detail_->setText(text);
  updateLayout();
}

void TableViewCell::setImage(Image image) {
  image_ = std::move(image);
  imageChanged_ = true;
  updateLayout();
}

void TableViewCell::setAccessoryType(CellAccessory accessory) {
  accessory_ = accessory;
  updateLayout();
}

void TableViewCell::attachTo(TableView* table) { table_ = table; }

void TableViewCell::setSelected(bool selected) {
  selected_ = selected;
  if (!widget()) return;
  // The style is worked out again only when the look changes (it is costly with style sheets).
  const bool shown = selected && selectionStyle_ != CellSelectionStyle::none;
  if (widget()->property("kltSelected").toBool() == shown) return;
  widget()->setProperty("kltSelected", shown);
  repolish();
}

void TableViewCell::setEditingControls(bool showDelete, bool editing) {
  editing_ = editing;
  deleteControl_->setVisible(showDelete);
  if (!showDelete) confirmButton_->hide();
  updateLayout();
}

void TableViewCell::setConfirming(bool confirming) {
  confirmButton_->setVisible(confirming);
  if (confirming) confirmButton_->setFocus(Qt::OtherFocusReason);
}

void TableViewCell::setLast(bool last) {
  if (!widget()) return;
  widget()->setProperty("kltLastCell", last);
  repolish();
}

void TableViewCell::repolish() {
  QWidget* w = widget();
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

void TableViewCell::updateLayout() {
  QWidget* w = widget();
  if (!w) return;
  if (imageChanged_) {
    imageChanged_ = false;
    const QPixmap pm = detail::pixmap(image_, 56);
    if (!pm.isNull())
      imageLabel_->setPixmap(pm.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imageLabel_->setVisible(!pm.isNull());
  }

  const bool hasText = !text_->text().empty();
  const bool hasDetail = !detail_->text().empty();
  // A row of controls alone lets them fill it.
  auto* row = static_cast<QBoxLayout*>(w->layout());
  const bool bare = !hasText && !hasDetail;
  text_->widget()->setVisible(!bare || style_ == CellStyle::value2);
  if (style_ == CellStyle::subtitle)
    detail_->widget()->setVisible(hasDetail);
  else if (style_ != CellStyle::defaultStyle)
    detail_->widget()->setVisible(true);
  row->setStretchFactor(content_->widget(), bare ? 1 : 0);
  if (style_ != CellStyle::value2 && style_ != CellStyle::value1)
    row->setStretchFactor(text_->widget(), bare ? 0 : 1);

  const bool showAccessory = !editing_;
  const char* glyph = nullptr;
  switch (accessory_) {
  case CellAccessory::disclosureIndicator: glyph = "\u203a"; break;
  case CellAccessory::checkmark: glyph = "\u2713"; break;
  case CellAccessory::detailDisclosureButton: glyph = "\u203a"; break;
  default: break;
  }
  accessoryLabel_->setText(glyph ? QString::fromUtf8(glyph) : QString());
  const bool checkmark = accessory_ == CellAccessory::checkmark;
  if (accessoryLabel_->property("kltCheckmark").toBool() != checkmark) {
    accessoryLabel_->setProperty("kltCheckmark", checkmark);
    accessoryLabel_->style()->unpolish(accessoryLabel_);
    accessoryLabel_->style()->polish(accessoryLabel_);
  }
  accessoryLabel_->setVisible(showAccessory && glyph);
  const bool detailButton =
      accessory_ == CellAccessory::detailDisclosureButton || accessory_ == CellAccessory::detailButton;
  detailButton_->setVisible(showAccessory && detailButton);
  // The names screen readers give the row's own buttons follow the row's text.
  const std::string rowName = hasText ? text_->text() : detail_->text();
  detailButton_->setAccessibleName(detail::qs(localized("Details") + ": " + rowName));
  detailButton_->setToolTip(detailButton_->accessibleName());
  deleteControl_->setAccessibleName(detail::qs(localized("Delete") + ": " + rowName));
  // The confirming button says what it deletes.
  confirmButton_->setAccessibleName(
      detail::qs(rowName.empty() ? localized("Delete") : localized("Delete") + " " + rowName));
  deleteControl_->setToolTip(deleteControl_->accessibleName());
  if (accessory_ == CellAccessory::checkmark)
    w->setProperty("kltChecked", true);
  else
    w->setProperty("kltChecked", QVariant());
}

} // namespace klt::ui
