#pragma once
// Helpers for screen tests, shared by every suite that drives screens: they act through the same
// names a screen reader sees (press the button named X, type into the field named Y, answer the
// alert in front), never through pixel positions.

#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace klt::ui::testing {

// Makes the process's QApplication on first use (tests run under QT_QPA_PLATFORM=offscreen).
void ensureApplication();

// Lets Qt handle what is queued (posted calls, deferred deletes, completions), a few rounds.
void processEvents();
// Processes events until pred() holds, for at most timeoutMs of real time.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 2000);

// Visible top-level windows, the frontmost (last activated sheet or alert) last.
std::vector<QWidget*> visibleWindows();
// The first visible widget whose object name or accessible name is `name`, searching the
// frontmost window first.
QWidget* findControl(const std::string& name);
// Presses the visible, enabled button with that accessible name (or text) with a mouse click.
// False when there is none or it is disabled.
bool pressButton(const std::string& name);
// Whether a visible button of that name exists and is enabled.
bool isButtonEnabled(const std::string& name);
// Replaces the text of the visible field named `name` by typing `text` into it.
bool typeInto(const std::string& name, const std::string& text);
// Sends a key (Qt::Key) to the widget that has the keyboard focus.
bool pressKey(int key, int modifiers = 0);
// The accessible name of the widget that has the keyboard focus.
std::string focusedName();

// Clicks the row of the table as the user would.
bool selectRow(TableView& table, int section, int row);
bool selectRow(ViewController& tableScreen, int section, int row);

// The alert or action sheet in front, if any.
std::shared_ptr<AlertController> currentAlert();
// Types the texts into the current alert's fields (in order), then presses its button titled
// `button` with a click.
bool answerAlert(const std::string& button, const std::vector<std::string>& fieldTexts = {});

// Saves a PNG of the widget (or a screen's window) into folder/name.png; returns the path or "".
std::string saveScreenshot(QWidget* widget, const std::string& folder, const std::string& name);
std::string saveScreenshot(ViewController& screen, const std::string& folder, const std::string& name);

// One control found by the accessibility walk.
struct AccessibleControl {
  std::string role;
  std::string name;
  std::string objectName;
};
// Every visible node of the window's accessibility tree.
std::vector<AccessibleControl> accessibleControls(QWidget* window);
// Controls a user could reach or read that have no name, and controls whose role differs from
// the one the layer meant them to have. Each entry says which and why; empty when all is well.
std::vector<std::string> accessibilityProblems(QWidget* window);

} // namespace klt::ui::testing
