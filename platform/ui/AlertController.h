#pragma once
// Alerts (a title, a message, buttons and text fields) and action sheets (a column of choices
// with a destructive and a cancel one). Alerts show as window-modal dialogs, action sheets as popup
// menus at the control or row that opened them; neither waits in a nested loop: a chosen button
// closes it and then runs its handler. Every one shown has a cancel button ("Cancel" is added when
// none was); Escape, a click outside a sheet and the closing of the window beneath press it, so a
// handler always hears the answer. In an alert Enter presses the preferred one (or the focused button).

#include "platform/ui/TextField.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QPushButton;
class QMenu;

namespace klt::ui {

class ViewController;

enum class AlertControllerStyle { alert, actionSheet };
enum class AlertActionStyle { defaultStyle, cancel, destructive };

class AlertController : public std::enable_shared_from_this<AlertController> {
public:
  using Handler = std::function<void(AlertController&)>;
  using DismissHandler = std::function<void(AlertController&, int buttonIndex)>;

  static std::shared_ptr<AlertController>
  alertControllerWithTitle(const std::string& title, const std::string& message,
                           AlertControllerStyle style = AlertControllerStyle::alert);
  AlertController(std::string title, std::string message, AlertControllerStyle style);
  ~AlertController();
  AlertController(const AlertController&) = delete;
  AlertController& operator=(const AlertController&) = delete;

  // Returns the button's index, counted in the order added.
  int addAction(const std::string& title, AlertActionStyle style = AlertActionStyle::defaultStyle,
                Handler handler = {});
  void addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure = {});
  const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }
  // The text of field i as it stood when a button was pressed (or now, while shown).
  std::string textOfField(std::size_t i) const;
  void setPreferredAction(int index) { preferred_ = index; }
  // Runs after the button's own handler, with its index (as a delegate of the old alerts learns it).
  void setDismissHandler(DismissHandler handler) { onDismiss_ = std::move(handler); }
  void setTag(int tag) { tag_ = tag; }
  int tag() const { return tag_; }

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  AlertControllerStyle style() const { return style_; }
  int numberOfButtons() const { return static_cast<int>(actions_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const;
  int destructiveButtonIndex() const;
  // The index of the button with this title, or -1.
  int indexOfButton(const std::string& title) const;

  // Shows the dialog over the window of `over` (or the active window).
  void show(ViewController* over = nullptr);
  bool isVisible() const;
  // Presses a button as the user would.
  bool pressButtonAtIndex(int index);
  bool pressButtonWithTitle(const std::string& title);
  // Escape, a click outside or the window beneath closing: the cancel choice, once.
  void declined();
  // Closes without an answer and without running a handler: for tests tearing down.
  void dismiss();

  // The window beneath went away: every alert and sheet over it answers Cancel.
  static void declineAllOver(QWidget* window);
  // The alerts on screen, oldest first; the last is the one in front.
  static std::vector<std::shared_ptr<AlertController>> visibleAlerts();
  static std::shared_ptr<AlertController> currentAlert();

  // The alert's window; an action sheet has none while it shows as a popup menu.
  QDialog* dialog() const;
  // The popup menu an action sheet shows as, while it shows.
  QMenu* popupMenu() const;

private:
  struct Action {
    std::string title;
    AlertActionStyle style;
    Handler handler;
    QPointer<QPushButton> button;
  };
  void build(QWidget* parent);
  void showAsPopup(ViewController* over);
  void finish(int index);
  int defaultIndex() const;

  std::string title_;
  std::string message_;
  AlertControllerStyle style_;
  std::vector<Action> actions_;
  std::vector<std::shared_ptr<TextField>> fields_;
  std::vector<std::function<void(TextField&)>> fieldConfigs_;
  std::vector<std::string> answeredTexts_;
  DismissHandler onDismiss_;
  QPointer<QDialog> dialog_;
  QPointer<QMenu> popup_;
  int preferred_ = -1;
  int tag_ = 0;
  bool answered_ = false;
};

} // namespace klt::ui
