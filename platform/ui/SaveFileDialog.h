#pragma once
// The desktop's standard "save as" dialog, opened over a screen's window. The answer comes back
// through the completion on the main loop: the chosen path, or nothing when the user cancelled.
// Tests answer the next dialog instead of showing it (setNextAnswer).

#include <functional>
#include <optional>
#include <string>

namespace klt::ui {

class ViewController;

struct SaveFileRequest {
  std::string title;         // the dialog's title
  std::string suggestedName; // a file name only
  std::string typeName;      // "Braille Ready File"
  std::string extension;     // "brf", added when the user types a name without one
  std::string folder = {};   // where the dialog opens; "" for the user's documents folder
};

class SaveFileDialog {
public:
  using Completion = std::function<void(std::optional<std::string> path)>;

  static void run(ViewController& from, const SaveFileRequest& request, Completion completion);

  // The next run() answers this (a path, or nothing for Cancel) without showing a dialog, and
  // remembers the request.
  static void setNextAnswer(std::optional<std::string> path);
  static const std::optional<SaveFileRequest>& lastAnsweredRequest();
  // Where a dialog without a folder opens: the user's documents folder, or home while it is missing.
  static std::string defaultFolder();
};

} // namespace klt::ui
