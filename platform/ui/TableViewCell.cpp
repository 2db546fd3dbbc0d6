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

namespace detail {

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
  bool event(QEvent* e) override {
    const bool done = QFrame::event(e);
    if (e->type() == QEvent::Polish && cell) cell->rowStyled();
    return done;
  }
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

} // namespace detail

namespace {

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
    : View(new detail::CellWidget, Layout::none), style_(style), reuseIdentifier_(reuseIdentifier),
      text_(std::make_shared<Label>()), detail_(std::make_shared<Label>()),
      content_(std::make_shared<View>(Layout::horizontal)) {
  auto* w = static_cast<detail::CellWidget*>(widget());
  w->cell = this;
  detail::setExpectedRole(w, QAccessible::ListItem);
  w->setObjectName(reuseIdentifier.empty() ? "cell" : detail::qs(reuseIdentifier));

  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(14, 6, 12, 6);
  row->setSpacing(10);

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
  // The application's style colours the texts by their properties (no style sheet of their own).
  text_->setStyleColor(style == CellStyle::value2 ? Color::blue() : Color::black());
  if (style == CellStyle::value2) text_->setBold(true);
  detail_->setStyleColor(style == CellStyle::value2 ? Color::black() : Color::gray());

  row->addWidget(content_->widget());
  content_->setSpacing(8);
  content_->widget()->setObjectName("contentView");
  auto* watcher = new ContentWatcher;
  watcher->setParent(content_->widget());
  watcher->changed = [this] {
    if (table_) table_->scheduleVisibleRows();
  };
  content_->widget()->installEventFilter(watcher);

  detailButton_ =
      rowButton("kltDetailButton", "i", [](TableView& t, IndexPath p) { t.tapAccessoryButton(p); });
  row->addWidget(detailButton_);
  accessoryLabel_ = new QLabel(w);
  accessoryLabel_->setProperty("kltAccessory", true);
  accessoryLabel_->setProperty("kltDecorative", true);
  accessoryLabel_->hide();
  row->addWidget(accessoryLabel_);
  updateLayout();
}

TableViewCell::~TableViewCell() {
  if (auto* w = static_cast<detail::CellWidget*>(widget())) w->cell = nullptr;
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

QToolButton* TableViewCell::rowButton(const char* name, const QString& text,
                                      std::function<void(TableView&, IndexPath)> act) {
  auto* button = new QToolButton(widget());
  button->setObjectName(name);
  button->setText(text);
  // Accessories are drawn parts of the row, reached by keys on the row, not Tab stops.
  button->setFocusPolicy(Qt::NoFocus);
  detail::setExpectedRole(button, QAccessible::Button);
  button->hide();
  QObject::connect(button, &QToolButton::clicked, widget(), [this, act = std::move(act)] {
    if (table_)
      if (auto path = table_->indexPathForCell(*this)) act(*table_, *path);
  });
  return button;
}

// The delete controls and the image are made when first shown: most rows never show them, and
// every widget of a row costs its styling again each time the row moves.
QToolButton* TableViewCell::deleteControl() {
  if (deleteControl_) return deleteControl_;
  deleteControl_ = rowButton("kltDeleteControl", "\u2212",
                             [](TableView& t, IndexPath p) { t.beginDeleteConfirmation(p); });
  deleteControl_->setCursor(Qt::PointingHandCursor);
  // First in the row, as if made with it.
  static_cast<QBoxLayout*>(widget()->layout())->insertWidget(0, deleteControl_);
  deleteControl_->stackUnder(imageLabel_ ? imageLabel_ : text_->widget());
  nameControls();
  return deleteControl_;
}

QLabel* TableViewCell::imageLabel() {
  if (imageLabel_) return imageLabel_;
  QWidget* w = widget();
  imageLabel_ = new QLabel(w);
  imageLabel_->setFixedSize(28, 28);
  imageLabel_->setProperty("kltDecorative", true);
  imageLabel_->hide();
  static_cast<QBoxLayout*>(w->layout())->insertWidget(deleteControl_ ? 1 : 0, imageLabel_);
  imageLabel_->stackUnder(text_->widget());
  return imageLabel_;
}

QPushButton* TableViewCell::confirmButton() {
  if (confirmButton_) return confirmButton_;
  QWidget* w = widget();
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
  // After the content view, before the accessories.
  auto* row = static_cast<QBoxLayout*>(w->layout());
  row->insertWidget(row->indexOf(content_->widget()) + 1, confirmButton_);
  confirmButton_->stackUnder(detailButton_);
  nameControls();
  return confirmButton_;
}

bool TableViewCell::isConfirming() const { return confirmButton_ && !confirmButton_->isHidden(); }

void TableViewCell::setEditingControls(bool showDelete, bool editing) {
  editing_ = editing;
  if (showDelete)
    deleteControl()->setVisible(true);
  else if (deleteControl_)
    deleteControl_->hide();
  if (!showDelete && confirmButton_) confirmButton_->hide();
  updateLayout();
}

void TableViewCell::setConfirming(bool confirming) {
  if (!confirming) {
    if (confirmButton_) confirmButton_->hide();
    return;
  }
  confirmButton()->setVisible(true);
  confirmButton_->setFocus(Qt::OtherFocusReason);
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

void TableViewCell::nameControls() {
  // The names screen readers give the row's own buttons follow the row's text.
  const std::string rowName = !text_->text().empty() ? text_->text() : detail_->text();
  detailButton_->setAccessibleName(detail::qs(localized("Details") + ": " + rowName));
  detailButton_->setToolTip(detailButton_->accessibleName());
  if (deleteControl_) {
    deleteControl_->setAccessibleName(detail::qs(localized("Delete") + ": " + rowName));
    deleteControl_->setToolTip(deleteControl_->accessibleName());
  }
  // The confirming button says what it deletes.
  if (confirmButton_)
    confirmButton_->setAccessibleName(
        detail::qs(rowName.empty() ? localized("Delete") : localized("Delete") + " " + rowName));
}

void TableViewCell::updateLayout() {
  QWidget* w = widget();
  if (!w) return;
  // Showing a part styles it at once. Until the row itself is first styled (shown in its table,
  // or on its own), which parts show waits for then: a row is made outside its table and moved
  // in, and each move styles every part already styled again.
  const bool styled = w->testAttribute(Qt::WA_WState_Polished);
  layoutPending_ = !styled;
  auto setShown = [styled](QWidget* part, bool shown) {
    if (styled) part->setVisible(shown);
  };
  if (imageChanged_) {
    imageChanged_ = false;
    const QPixmap pm = detail::pixmap(image_, 56);
    hasImage_ = !pm.isNull();
    if (hasImage_) imageLabel()->setPixmap(pm.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  if (imageLabel_) setShown(imageLabel_, hasImage_);

  const bool hasText = !text_->text().empty();
  const bool hasDetail = !detail_->text().empty();
  // A row of controls alone lets them fill it.
  auto* row = static_cast<QBoxLayout*>(w->layout());
  const bool bare = !hasText && !hasDetail;
  setShown(text_->widget(), !bare || style_ == CellStyle::value2);
  if (style_ == CellStyle::subtitle)
    setShown(detail_->widget(), hasDetail);
  else if (style_ != CellStyle::defaultStyle)
    setShown(detail_->widget(), true);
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
    // A part not styled yet takes the property when it is.
    if (accessoryLabel_->testAttribute(Qt::WA_WState_Polished)) {
      accessoryLabel_->style()->unpolish(accessoryLabel_);
      accessoryLabel_->style()->polish(accessoryLabel_);
    }
  }
  setShown(accessoryLabel_, showAccessory && glyph);
  const bool detailButton =
      accessory_ == CellAccessory::detailDisclosureButton || accessory_ == CellAccessory::detailButton;
  setShown(detailButton_, showAccessory && detailButton);
  nameControls();
  if (accessory_ == CellAccessory::checkmark)
    w->setProperty("kltChecked", true);
  else
    w->setProperty("kltChecked", QVariant());
}

void TableViewCell::rowStyled() {
  if (layoutPending_) updateLayout();
}

} // namespace klt::ui
