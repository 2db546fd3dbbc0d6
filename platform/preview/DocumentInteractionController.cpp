/*
 * Presenting either asks the delegate for the in-app window directly or runs a command whose
 * nonzero status later leads to that same request.
 */
#include "platform/preview/DocumentInteractionController.h"

#include "platform/log/Log.h"
#include "platform/util/ExternalCommand.h"

namespace klt::preview {

std::shared_ptr<DocumentInteractionController>
DocumentInteractionController::interactionControllerWithURL(files::Path url) {
  return std::make_shared<DocumentInteractionController>(std::move(url));
}

void DocumentInteractionController::presentPreviewAnimated(bool) {
  if (viewer_ == PreviewViewer::InApp) {
    showInApp();
    return;
  }
  // Start from a fresh copy, so the path appended below never piles up in command_.
  lastCommand_ = command_;
  // Absolute, so the path can never pass for an option of the viewer.
  std::error_code ec;
  files::Path path = std::filesystem::absolute(url_, ec);
  lastCommand_.push_back(ec ? url_.string() : path.string());
  // The callback's shared_ptr keeps this controller alive while the command is pending;
  // shared_from_this needs an existing shared_ptr owner.
  auto self = shared_from_this();
  runCommandAsync(lastCommand_, [self](int status) {
    if (status == 0) return;
    log::info(log::format("the desktop viewer failed (status %d); showing the preview here", status));
    self->showInApp();
  });
}

void DocumentInteractionController::showInApp() {
  // With the delegate gone, nothing is shown.
  if (auto d = delegate_.lock()) d->documentInteractionControllerViewControllerForPreview(*this);
}

} // namespace klt::preview
