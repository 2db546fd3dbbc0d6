/*
 * Builds a question from a title, message, actions and text fields, shows it as a modal dialog or
 * a popup menu, and reports one answer. Callers add actions and fields first, because show lays
 * them out once and adds a cancel action if there is none. Button clicks, menu choices, Escape,
 * closing and dismissal all end in finish, which takes the alert off the screen before it runs a
 * handler. The shared list in shown() owns alerts on screen, so a caller may drop its own pointer,
 * and answered_ stops a late close event from answering again.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/PopupMenu.h"
#include "platform/ui/Strings.h"
#include "platform/ui/UiStyle.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace klt::ui {

namespace {

// Oldest first, in order of showing. An entry is a strong reference that keeps the alert alive
// from show until finish erases it, even when the caller keeps no pointer.
std::vector<std::shared_ptr<AlertController>>& shown() {
  static std::vector<std::shared_ptr<AlertController>> list;
  return list;
}

// Turns the dialog's own ways of closing into an answer. The pointer back to the alert is not
// owning, so the alert calls detach before it hides or deletes the dialog; after that these
// overrides do nothing.
class AlertDialog : public QDialog {
public:
  AlertDialog(QWidget* parent, AlertController* alert) : QDialog(parent), alert_(alert) {}
  // Does not call QDialog::reject: declined leads to finish, which hides the dialog itself after
  // detaching it.
  void reject() override {
    if (alert_) alert_->declined();
  }
  void detach() { alert_ = nullptr; }

protected:
  void closeEvent(QCloseEvent* e) override {
    // The close is refused here because finish does the hiding, in its own order.
    e->ignore();
    reject();
  }
  // Hidden without an answer (its window closed beneath it): that is the cancel choice too, so
  // whoever waits for the answer hears one.
  void hideEvent(QHideEvent* e) override {
    QDialog::hideEvent(e);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and is no answer.
    if (alert_ && !e->spontaneous()) reject();
  }

private:
  AlertController* alert_;
};

} // namespace

// Alerts must be owned by a shared_ptr, as here: showing and finishing call shared_from_this,
// which throws for an object that has no such owner.
std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(const std::string& title,
                                                                           const std::string& message,
                                                                           AlertControllerStyle style) {
  return std::make_shared<AlertController>(title, message, style);
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
  detail::ensureStyle();
}

AlertController::~AlertController() {
  if (dialog_) {
    // The cast holds because build is the one place that sets dialog_, and it creates an
    // AlertDialog. Detaching first keeps the hide during deletion from calling back into a
    // half-destroyed alert.
    static_cast<AlertDialog*>(dialog_.data())->detach();
    // The fields' widgets live in the dialog: let their views go first.
    for (auto& f : fields_)
      if (f->widget()) f->widget()->setParent(nullptr);
    delete dialog_.data();
  }
}

// Actions are only ever appended, so a returned index stays valid for the life of the alert and is
// the one handlers and the press methods use.
int AlertController::addAction(const std::string& title, AlertActionStyle style, Handler handler) {
  actions_.push_back({title, style, std::move(handler), nullptr});
  return static_cast<int>(actions_.size()) - 1;
}

void AlertController::addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure) {
  auto field = std::make_shared<TextField>();
  field->setName("alertTextField" + std::to_string(fields_.size()));
  if (configure) configure(*field);
  // Checked after configure has run, so a name set there wins. Otherwise the placeholder names the
  // field for screen readers, and the alert's title does when there is no placeholder.
  if (field->accessibleName().empty())
    field->setAccessibleName(field->placeholder().empty() ? title_ : field->placeholder());
  fields_.push_back(std::move(field));
}

std::string AlertController::textOfField(std::size_t i) const {
  // Once answered, the copy taken in finish is used, so a handler reads what was in the field at
  // the moment of the press. An index out of range gives an empty string.
  if (answered_ && i < answeredTexts_.size()) return answeredTexts_[i];
  return i < fields_.size() ? fields_[i]->text() : std::string();
}

std::string AlertController::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? actions_[static_cast<std::size_t>(index)].title
                                                 : std::string();
}

int AlertController::cancelButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (actions_[static_cast<std::size_t>(i)].style == AlertActionStyle::cancel) return i;
  return -1;
}

int AlertController::destructiveButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (actions_[static_cast<std::size_t>(i)].style == AlertActionStyle::destructive) return i;
  return -1;
}

// Needs an exact match; with duplicate titles the first one added wins.
int AlertController::indexOfButton(const std::string& title) const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (actions_[static_cast<std::size_t>(i)].title == title) return i;
  return -1;
}

// The preferred action wins if its index is valid. Otherwise an alert takes its last default-style
// action: OK (0), Save (1), Cancel (2) gives 1, while Delete (0, destructive), Cancel (1) gives
// -1.
int AlertController::defaultIndex() const {
  if (preferred_ >= 0 && preferred_ < numberOfButtons()) return preferred_;
  if (style_ == AlertControllerStyle::actionSheet) return -1;
  // An alert's plain answer ("OK"); a question whose only other answer destroys has none.
  for (int i = numberOfButtons() - 1; i >= 0; --i)
    if (actions_[static_cast<std::size_t>(i)].style == AlertActionStyle::defaultStyle) return i;
  return -1;
}

void AlertController::build(QWidget* parent) {
  auto* dlg = new AlertDialog(parent, this);
  dlg->setProperty("kltOwnRole", static_cast<int>(QAccessible::AlertMessage));
  dialog_ = dlg;
  dlg->setObjectName("kltAlert");
  dlg->setProperty("kltAlert", true);
  dlg->setWindowTitle(detail::qs(title_.empty() ? QApplication::applicationName().toStdString() : title_));
  // An alert to screen readers, which read its message from the message label: said once. (Set
  // before anything asks for the dialog's accessible interface, which is made once.)
  dlg->setProperty("kltOwnRole", static_cast<int>(QAccessible::AlertMessage));
  dlg->setAccessibleName(detail::qs(title_));
  // With a parent only that window and its ancestors are blocked; without one there is no window
  // to tie the dialog to, so the whole application is.
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dlg->setMinimumWidth(360);
  dlg->setMaximumWidth(460);
  auto* layout = new QVBoxLayout(dlg);
  layout->setContentsMargins(22, 20, 22, 18);
  layout->setSpacing(10);
  const bool sheet = style_ == AlertControllerStyle::actionSheet;
  if (!title_.empty()) {
    auto* t = new QLabel(detail::qs(title_), dlg);
    t->setObjectName("kltAlertTitle");
    // QLabel guesses the format by default and would render a title that looks like markup as rich
    // text.
    t->setTextFormat(Qt::PlainText);
    t->setWordWrap(true);
    t->setAlignment(Qt::AlignHCenter);
    layout->addWidget(t);
  }
  if (!message_.empty()) {
    auto* m = new QLabel(detail::qs(message_), dlg);
    m->setObjectName("kltAlertMessage");
    m->setTextFormat(Qt::PlainText);
    m->setWordWrap(true);
    m->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m);
  }
  for (auto& f : fields_)
    layout->addWidget(f->widget());
  layout->addSpacing(6);

  const int def = defaultIndex();
  // Only an alert with exactly two actions gets a horizontal row; a sheet, or any other count,
  // gets a column.
  const bool row = !sheet && actions_.size() == 2;
  QBoxLayout* buttons = row ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
  buttons->setSpacing(8);
  layout->addLayout(buttons);
  // The argument is an index into actions_, not a place in the layout, so moving the cancel button
  // on screen does not change the index its handler reports.
  auto makeButton = [&](int i) {
    auto& a = actions_[static_cast<std::size_t>(i)];
    auto* b = new detail::PushButton(detail::qs(a.title), dlg);
    b->setObjectName(detail::qs(a.title));
    b->setAccessibleName(detail::qs(a.title));
    b->setProperty("kltAlertButton", true);
    b->setProperty("kltDestructive", a.style == AlertActionStyle::destructive);
    b->setProperty("kltBold", a.style == AlertActionStyle::cancel || i == def);
    // Push buttons in a QDialog are auto-default, and Qt would pick one of them for Enter when
    // none is the default. Turning this off keeps Enter from choosing a destructive button when
    // def is -1.
    b->setAutoDefault(false);
    b->setDefault(i == def);
    detail::setExpectedRole(b, QAccessible::Button);
    // A weak pointer, because the alert owns the dialog and its buttons; a strong one in the
    // connection would be a cycle that keeps both alive.
    std::weak_ptr<AlertController> weak = weak_from_this();
    QObject::connect(b, &QPushButton::clicked, b, [weak, i] {
      if (auto self = weak.lock()) self->pressButtonAtIndex(i);
    });
    a.button = b;
    return b;
  };
  // The cancel choice comes first in a row of two (left), last in a column, as people expect.
  const int cancel = cancelButtonIndex();
  if (row && cancel >= 0) buttons->addWidget(makeButton(cancel));
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancel) buttons->addWidget(makeButton(i));
  if (!row && cancel >= 0) {
    if (sheet) buttons->addSpacing(6);
    buttons->addWidget(makeButton(cancel));
  }
  detail::fixTabOrder(dlg);
}

// The menu form of a sheet. It fills the same actions_ indices into menu entries, so finish treats
// a menu choice like a button press.
void AlertController::showAsPopup(ViewController* over) {
  QWidget* host = over ? over->hostWindow() : nullptr;
  // The control or row that opened the sheet, when it is in the screen's window.
  QWidget* opener = QApplication::focusWidget();
  if (opener && host && opener->window() != host) opener = nullptr;
  if (!opener) opener = host;
  answered_ = false;
  std::weak_ptr<AlertController> weak = weak_from_this();
  MenuActions entries;
  for (int i = 0; i < numberOfButtons(); ++i) {
    const auto& a = actions_[static_cast<std::size_t>(i)];
    MenuAction entry;
    entry.title = a.title;
    entry.style =
        a.style == AlertActionStyle::destructive ? MenuAction::Style::destructive : MenuAction::Style::normal;
    entry.handler = [weak, i] {
      if (auto self = weak.lock(); self && !self->answered_) self->finish(i);
    };
    // The cancel choice stands apart at the end, as in the sheet it stands for.
    if (a.style == AlertActionStyle::cancel && i == numberOfButtons() - 1 && i > 0)
      entries.push_back(MenuAction::separatorItem());
    entries.push_back(std::move(entry));
  }
  // Registered before the menu opens, so the alert already has an owner if the menu's callbacks
  // fire.
  shown().push_back(shared_from_this());
  popup_ = detail::popupMenu(opener, entries, detail::popupPlace(opener), title_.empty() ? message_ : title_,
                             [weak] {
                               // Escape or a click elsewhere: the cancel choice.
                               if (auto self = weak.lock()) self->declined();
                             });
  if (popup_ && !title_.empty()) {
    // The sheet's title heads the menu, as a heading that cannot be chosen.
    auto* heading = new QAction(detail::qs(title_), popup_);
    heading->setEnabled(false);
    QAction* first = popup_->actions().isEmpty() ? nullptr : popup_->actions().front();
    // Both inserts go before the former first entry, which gives heading, separator, first entry.
    popup_->insertAction(first, heading);
    popup_->insertSeparator(first);
  }
  if (popup_) {
    detail::stampWindowOrder(popup_);
    // The preferred choice takes the keyboard, else the first that destroys nothing.
    int start = preferred_ >= 0 && preferred_ < numberOfButtons() ? preferred_ : -1;
    // Delete (0, destructive), Cancel (1) with no preference starts at 1. If all actions destroy
    // something, start stays -1 and no entry is preselected.
    for (int i = 0; i < numberOfButtons() && start < 0; ++i)
      if (actions_[static_cast<std::size_t>(i)].style != AlertActionStyle::destructive) start = i;
    if (start >= 0) {
      const QString title = detail::qs(actions_[static_cast<std::size_t>(start)].title);
      // Matched by title, since the heading and separators shift positions in the menu away from
      // the indices in actions_. The enabled check skips the heading, which may have the same
      // text.
      for (QAction* a : popup_->actions())
        if (a->isEnabled() && !a->isSeparator() && a->text() == title) {
          popup_->setActiveAction(a);
          break;
        }
    }
  }
}

QMenu* AlertController::popupMenu() const { return popup_ && popup_->isVisible() ? popup_.data() : nullptr; }

void AlertController::show(ViewController* over) {
  detail::assertMainThread();
  // Showing an alert that is already up is a no-op, so it is never listed or built twice.
  if (isVisible()) return;
  // Every question can be declined: Escape, a click elsewhere or the window closing choose this.
  if (cancelButtonIndex() < 0) addAction(localized("Cancel"), AlertActionStyle::cancel);
  // A menu has no room for text fields, so a sheet that has some is built as a dialog with its
  // buttons in a column.
  if (style_ == AlertControllerStyle::actionSheet && fields_.empty()) {
    showAsPopup(over);
    return;
  }
  QWidget* parent = over ? over->hostWindow() : nullptr;
  if (!parent) parent = QApplication::activeWindow();
  // A sheet in front takes the alert over it.
  if (parent && !shown().empty() && shown().back()->dialog_) parent = shown().back()->dialog_;
  answered_ = false;
  build(parent);
  shown().push_back(shared_from_this());
  dialog_->adjustSize();
  detail::stampWindowOrder(dialog_);
  dialog_->show();
  if (parent)
    dialog_->move(parent->geometry().center() - QPoint(dialog_->width() / 2, dialog_->height() / 2));
  dialog_->activateWindow();
  if (!fields_.empty()) {
    fields_.front()->becomeFirstResponder();
  } else {
    int focus = defaultIndex();
    // An alert without a default puts the keyboard on its cancel button: Delete (0), Cancel (1)
    // gives -1 from defaultIndex, then 1.
    if (focus < 0) focus = style_ == AlertControllerStyle::actionSheet ? 0 : cancelButtonIndex();
    if (focus < 0) focus = 0;
    if (focus < numberOfButtons() && actions_[static_cast<std::size_t>(focus)].button)
      actions_[static_cast<std::size_t>(focus)].button->setFocus(Qt::OtherFocusReason);
  }
}

QDialog* AlertController::dialog() const { return dialog_.data(); }

bool AlertController::isVisible() const {
  return (dialog_ && dialog_->isVisible()) || (popup_ && popup_->isVisible());
}

bool AlertController::pressButtonAtIndex(int index) {
  // Covers the -1 that indexOfButton gives for an unknown title, and presses that arrive after the
  // alert has closed.
  if (!isVisible() || index < 0 || index >= numberOfButtons()) return false;
  finish(index);
  return true;
}

bool AlertController::pressButtonWithTitle(const std::string& title) {
  return pressButtonAtIndex(indexOfButton(title));
}

// The order matters: copy the texts, mark as answered, take the alert off the list and the screen,
// then call the handlers. A handler can therefore show another alert without this one in front. An
// index of -1 closes without calling any handler.
void AlertController::finish(int index) {
  // Erasing from shown() may drop the last other reference. This one, also captured by the
  // deferred call at the end, keeps the alert, its dialog and the button whose click may still be
  // running alive until then.
  auto self = shared_from_this();
  answeredTexts_.clear();
  for (auto& f : fields_)
    answeredTexts_.push_back(f->text());
  answered_ = true;
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (popup_) {
    QPointer<QMenu> menu = popup_;
    // Cleared before closing, so popup_ no longer refers to the menu when its close callback runs;
    // that callback reaches declined, which stops at answered_.
    popup_ = nullptr;
    if (menu->isVisible()) menu->close();
  }
  QWidget* beneath = nullptr;
  bool wasActive = false;
  if (dialog_) {
    beneath = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
    // Read before hiding, because a hidden dialog is no longer the active window.
    wasActive = dialog_->isActiveWindow();
    // Without this the hide below would reach hideEvent and be taken for a cancel.
    static_cast<AlertDialog*>(dialog_.data())->detach();
    dialog_->hide();
    detail::handBackKeyboard(beneath, wasActive);
  }
  if (index >= 0) {
    // A copy, since the handler may add actions to this alert and so move the elements of actions_
    // while it runs.
    Handler handler = actions_[static_cast<std::size_t>(index)].handler;
    if (handler) handler(*this);
    if (onDismiss_) onDismiss_(*this, index);
  }
  // Drop the handlers (they may hold the screen) and the dialog once control is back in Qt.
  detail::later(nullptr, [self] {
    for (auto& a : self->actions_)
      a.handler = nullptr;
    self->onDismiss_ = nullptr;
  });
}

void AlertController::declined() {
  // Several closing events can follow one another, such as a close and then a hide; only the first
  // one counts.
  if (!answered_) finish(cancelButtonIndex());
}

void AlertController::dismiss() {
  if (isVisible()) finish(-1);
}

void AlertController::declineAllOver(QWidget* window) {
  if (!window) return;
  // Newest first: a question raised over another goes before it.
  auto list = shown();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& a = *it;
    QWidget* over =
        a->dialog_ ? a->dialog_->parentWidget() : (a->popup_ ? a->popup_->parentWidget() : nullptr);
    if (over && over->window() == window) a->declined();
  }
}

// Filters by real visibility, since an alert is listed shortly before its dialog or menu appears.
std::vector<std::shared_ptr<AlertController>> AlertController::visibleAlerts() {
  std::vector<std::shared_ptr<AlertController>> out;
  for (auto& a : shown())
    if (a->isVisible()) out.push_back(a);
  return out;
}

std::shared_ptr<AlertController> AlertController::currentAlert() {
  auto all = visibleAlerts();
  return all.empty() ? nullptr : all.back();
}

} // namespace klt::ui
