#pragma once
// The viewer of an imported file: the text viewer, plus a status line naming the format read and what
// the plain text could not keep, a busy indicator with Cancel while a converter runs (the text shows
// as it arrives; Save waits for the whole), and "Show Print" for braille.

#include "convert/DocumentImport.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "screens/documents/TTextEditViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace klt {

class TImportViewController : public TTextEditViewController {
public:
  static std::shared_ptr<TImportViewController> init() { return std::make_shared<TImportViewController>(); }
  // Gone while reading (the application quits): the converter is stopped, not waited for.
  ~TImportViewController() override;

  // Before the presentation: the converter runs; cancel stops it (Cancel, Done, or closing).
  void startReading(convert::Format format, std::function<void()> cancel);
  void appendRead(const std::string& piece);
  // The whole text is here: the status names the format and the losses, and Save is offered.
  void readingFinished(const convert::ImportResult& result);
  bool isReading() const { return reading_; }

  void setHoldsBraille(bool braille) { holdsBraille_ = braille; }
  bool holdsBraille() const { return holdsBraille_; }

  void cancelReadingClicked();

  std::shared_ptr<ui::Label> statusLabel() const { return status_; }
  std::shared_ptr<ui::Button> cancelButton() const { return cancel_; }
  std::shared_ptr<ui::Button> brailleShowPrintButton() const { return showPrint_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

protected:
  // The text as read, byte for byte: a text view keeps "\n" for a BRF's "\r\n".
  std::string textToSave() override { return readText_; }

public:
  // "Read from Word: 3 pictures given by their descriptions; emphasis not kept"
  static std::string statusOf(const convert::ImportResult& result);
  // The alert's message for a file that could not be imported; empty when the user cancelled.
  static std::string problemMessage(const convert::ImportResult& result, const std::string& fileName,
                                    const std::string& language);

private:
  void setStatus(const std::string& text);
  void updateControls();

  std::shared_ptr<ui::Label> status_;
  std::shared_ptr<ui::ActivityIndicator> busy_;
  std::shared_ptr<ui::Button> cancel_;
  std::shared_ptr<ui::Button> showPrint_;
  std::function<void()> cancelReading_;
  std::string statusText_;
  std::string readText_;
  bool reading_ = false;
  bool holdsBraille_ = false;
};

} // namespace klt
