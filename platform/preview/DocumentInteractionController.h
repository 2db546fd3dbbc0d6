#pragma once
// Shows a file read-only: with the desktop's viewer ("xdg-open FILE", started without a shell), or
// in the app's own window, which the delegate supplies. When the desktop viewer cannot be started or
// reports failure, the in-app window takes over, so a preview is never silently lost.

#include "platform/files/FileManager.h"

#include <memory>
#include <string>
#include <vector>

namespace klt::preview {

class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
public:
  virtual ~DocumentInteractionControllerDelegate() = default;
  // Show controller.URL() in the app's read-only window (the browser answers for itself).
  virtual void
  documentInteractionControllerViewControllerForPreview(DocumentInteractionController& controller) = 0;
};

enum class PreviewViewer { Desktop, InApp };

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
  static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(files::Path url);
  explicit DocumentInteractionController(files::Path url) : url_(std::move(url)) {}

  void setURL(files::Path url) { url_ = std::move(url); }
  const files::Path& URL() const { return url_; }
  void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void setViewer(PreviewViewer viewer) { viewer_ = viewer; }
  PreviewViewer viewer() const { return viewer_; }
  // The desktop viewer's program and leading arguments (default {"xdg-open"}).
  void setOpenCommand(std::vector<std::string> command) { command_ = std::move(command); }

  // Shows URL(). With the desktop viewer the outcome arrives on the main loop; the in-app window is
  // asked for at once. Animation is the presenter's business here.
  void presentPreviewAnimated(bool animated);

  const std::vector<std::string>& lastCommand() const { return lastCommand_; }

private:
  void showInApp();

  files::Path url_;
  std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
  PreviewViewer viewer_ = PreviewViewer::Desktop;
  std::vector<std::string> command_{"xdg-open"};
  std::vector<std::string> lastCommand_;
};

} // namespace klt::preview
