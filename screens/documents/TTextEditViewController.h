#pragma once
// Shows a text that belongs to no user yet, read-only: a file another application opened in this
// one. Done closes it through the delegate, asking first while the text is unsaved; Save puts it
// into a user's documents or one of a user's folders through the pick screen.

#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "screens/documents/TTextEditViewDelegate.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klt {

class TandemFilesContainer;

class TTextEditViewController : public ui::ViewController,
                                public TandemPickUserOrFolderViewControllerDelegate {
public:
  TTextEditViewController();
  static std::shared_ptr<TTextEditViewController> init() {
    return std::make_shared<TTextEditViewController>();
  }

  // Made with the view; the presenter fills it once the presentation has completed.
  std::shared_ptr<ui::TextView> textView();

  const std::optional<std::string>& klFileName() const { return klFileName_; }
  void setKlFileName(std::optional<std::string> name) { klFileName_ = std::move(name); }
  bool showSaveButton() const { return showSaveButton_; }
  void setShowSaveButton(bool show) { showSaveButton_ = show; }
  const std::shared_ptr<TTextEditViewDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<TTextEditViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Fetches the brailler file named by klFileName for a viewer: the device screens plug it in. It
  // shows the transfer over the viewer and reports to braillerFileFetched (or FetchFailed); what it
  // returns is kept while the fetch runs.
  using BraillerFileFetch =
      std::function<std::shared_ptr<void>(TTextEditViewController& viewer, const std::string& name)>;
  static void setBraillerFileFetch(BraillerFileFetch fetch);
  // The fetched text goes into the text view; the file is not fetched again.
  void braillerFileFetched(const std::string& text);
  // The fetch stopped: what arrived, if anything, is shown; it is not fetched again by itself.
  void braillerFileFetchFailed(const std::optional<std::string>& partial);
  // From loading until the brailler file has been fetched.
  bool isDownloadPending() const { return bDownloadAtView_; }

  // "Show Print" beside a brailler file's raw braille: its back translation.
  void showPrintClicked();
  std::shared_ptr<ui::Button> showPrintButton() const { return showPrint_; }

  void hideKeyboardClicked();
  // The Done button.
  void doneClicked();
  // The Save button (and "6.2" of the closing prompt).
  void saveClicked();
  bool isSaved() const { return isSaved_; }

  // The destination of a save.
  void userPicked(TandemPickUserOrFolderViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemPickUserOrFolderViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

protected:
  // What Save stores: the text view's text, unless a subclass holds the text as it was read.
  virtual std::string textToSave();

private:
  std::weak_ptr<ui::TextView> textView_;
  std::shared_ptr<ui::Button> showPrint_; // only for a brailler file
  std::optional<std::string> klFileName_;
  bool showSaveButton_ = false;
  std::shared_ptr<TTextEditViewDelegate> delegate_;
  bool bDownloadAtView_ = false;
  std::shared_ptr<void> fetch_; // the running fetch of the brailler file

  void finishSave(const std::shared_ptr<TandemFilesContainer>& destination);
  bool isSaved_ = false;
  bool closeAfterSave_ = false;
};

} // namespace klt
