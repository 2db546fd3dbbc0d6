#pragma once
// Shows a text for editing, with undo, redo and find: a file another application opened in this
// one, a brailler's file, a document of a user, or a new document. Done closes it through the
// delegate, asking first while the text is unsaved. Save writes a document back through the storage,
// makes a new document in its folder, and puts a text that belongs to no user yet into a user's
// documents or one of a user's folders through the pick screen; that document then takes the later
// saves. The title says while there are unsaved changes.

#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "screens/documents/TTextEditViewDelegate.h"
#include "screens/documents/TandemPickUserOrFolderViewControllerDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klt {

class TandemDocument;
class TandemFilesContainer;

class TTextEditViewController : public ui::ViewController,
                                public TandemPickUserOrFolderViewControllerDelegate {
public:
  TTextEditViewController();
  static std::shared_ptr<TTextEditViewController> init() {
    return std::make_shared<TTextEditViewController>();
  }
  // A document of container with its text as read: Save writes it back.
  static std::shared_ptr<TTextEditViewController>
  initWithDocument(const std::shared_ptr<TandemDocument>& document,
                   const std::shared_ptr<TandemFilesContainer>& container, const std::string& text);
  // A new, empty document named name, made in container by the first save.
  static std::shared_ptr<TTextEditViewController>
  initNewDocument(const std::string& name, const std::shared_ptr<TandemFilesContainer>& container);
  // Asks over presenter for the name of a new document of container, then presents its editor.
  static void askForNewDocument(ui::ViewController& presenter,
                                const std::shared_ptr<TandemFilesContainer>& container);
  // Shows the viewer in a sheet over presenter; Done then closes it (the delegate when none is set).
  static void present(ui::ViewController& presenter, const std::shared_ptr<TTextEditViewController>& viewer);

  // Made with the view; the presenter fills it once the presentation has completed.
  std::shared_ptr<ui::TextView> textView();
  // Puts in the text to edit: not typed, so it leaves the title's unsaved mark off and empties undo.
  void setTextShown(const std::string& text);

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
  // Whether closing now would lose text.
  bool hasUnsavedChanges() const;
  // Whether any editor still alive would (what quitting asks about).
  static bool anyUnsavedChanges();
  // The name a save gives the document (the title without the unsaved mark).
  std::string documentName() const;
  // The document that later saves write, once there is one.
  const std::shared_ptr<TandemDocument>& document() const { return document_; }

  // The editor's keys, for its own shortcuts and the shortcuts window: a title key, the key in
  // Qt's portable form, and what it runs (none for a key the text handles itself).
  struct Key {
    const char* titleKey;
    const char* keys;
    std::function<void(TTextEditViewController&)> run;
  };
  static const std::vector<Key>& editorKeys();

  void undoClicked();
  void redoClicked();
  // Asks what to find, then selects its next match.
  void findClicked();
  // The next (or previous) match of what was last asked for; false when there is none.
  bool findNext(bool backwards = false);
  const std::string& findText() const { return findText_; }
  void setFindText(std::string text) { findText_ = std::move(text); }

  // The destination of a save.
  void userPicked(TandemPickUserOrFolderViewController& controller,
                  const std::shared_ptr<TandemUser>& user) override;
  void folderPicked(TandemPickUserOrFolderViewController& controller,
                    const std::shared_ptr<TandemDataFolder>& folder) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

protected:
  // What Save stores while nothing was typed: the text view's text, unless a subclass holds the
  // text as it was read.
  virtual std::string textToSave();
  // Text put in from elsewhere at the end (a converter's pieces): not typed, as setTextShown.
  void appendShownText(const std::string& piece);

private:
  void textChanged();
  std::string shownText();
  // Typed into, the text as shown; else textToSave.
  std::string contentToSave();
  void updateTitle();
  void writeDocument();
  void saved(const std::shared_ptr<TandemDocument>& document);
  void saveFailed();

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
  std::string documentName_;
  std::shared_ptr<TandemDocument> document_;
  std::weak_ptr<TandemFilesContainer> container_; // where a new document goes
  bool isNew_ = false;
  bool modified_ = false;
  bool typed_ = false;       // since the text was put in: saves then write what is shown
  bool showingText_ = false; // a text put in, not typed
  bool saving_ = false;
  std::string savingText_; // what the running (or last) save writes
  std::string findText_;
};

} // namespace klt
