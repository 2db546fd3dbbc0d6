#pragma once
// The in-app preview window: a preview file's text, read-only, with a Done button. Used when the
// desktop has no viewer for it, or when the app is set to preview in its own window.

#include "platform/files/FileManager.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace klt {

class TandemPreviewViewController : public ui::ViewController {
public:
  // The file's text without its byte order mark; title is the shown name.
  static std::shared_ptr<TandemPreviewViewController> initWithFile(const files::Path& file,
                                                                   std::string title);
  TandemPreviewViewController(std::string text, std::string title);

  const std::string& text() const { return text_; }
  std::shared_ptr<ui::TextView> textView() const { return textView_; }

  void loadView() override;
  void viewDidLoad() override;

private:
  std::string text_;
  std::shared_ptr<ui::TextView> textView_;
};

} // namespace klt
