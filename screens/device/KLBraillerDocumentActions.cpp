/*
 * Carries documents between a file browser and a brailler. Send, emboss and fetch each note what
 * they work on, go through connectFirst, and end in a transfer sheet; if a connection is needed,
 * the step resumes from the connect screen's callback. The members selectedDocument_,
 * afterConnectionAction_, replacing_ and fetchDestination_ carry the work across those callbacks.
 * The browser holds the session and the session holds the browser weakly, so callbacks lock their
 * pointers first and stop if one is gone. ViewerFetch is a smaller, separate route that brings a
 * brailler file into an open text viewer.
 */
#include "screens/device/KLBraillerDocumentActions.h"

#include "convert/BrailleDocument.h"
#include "device/KLBTDevice.h"
#include "device/KLBraillerFileName.h"
#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/device/KLTransferRefusal.h"
#include "screens/documents/TTextEditViewController.h"
#include "storage/TandemDataFolder.h"
#include "storage/TandemDocument.h"
#include "storage/TandemUser.h"

#include <algorithm>
#include <cctype>

namespace klt {

namespace {

// Runs at the moment of the action, so a device that has gone since the actions were set up is
// replaced by the shared one. The result may still be null.
std::shared_ptr<KLBTDevice> resolve(const std::weak_ptr<KLBTDevice>& device) {
  if (auto d = device.lock()) return d;
  return TGlobals::sharedDevice();
}

// Closes what the browser presented; with nothing on show the completion runs at once (a browser
// inside a sheet must not close itself).
void dismissPresented(TandemContainerViewController& browser, std::function<void()> completion = {}) {
  // The completion waits for the dismissal, which lets callers present their next sheet or alert
  // from inside it.
  if (browser.presentedViewController()) {
    browser.dismissViewControllerAnimated(true, std::move(completion));
  } else if (completion) {
    completion();
  }
}

std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  // Cuts at the last dot: "a.b.txt" gives "a.b". A name without a dot, or whose sole dot comes
  // first, as in ".notes", stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The viewer's fetch: a transfer screen over the viewer that hands the text back to it.
class ViewerFetch : public KLTransferControllerDelegate, public std::enable_shared_from_this<ViewerFetch> {
public:
  explicit ViewerFetch(std::weak_ptr<TTextEditViewController> viewer) : viewer_(std::move(viewer)) {}

  // Must be called on an object already owned by a shared_ptr, because shared_from_this supplies
  // the delegate. The transfer gets a weak reference, so somebody else has to keep the fetch
  // alive.
  void start(TTextEditViewController& viewer, const std::string& name, std::shared_ptr<KLBTDevice> device) {
    auto transfer = KLTransferViewController::initWithKelbourneFileToDownload(name, std::move(device));
    transfer->setDelegate(std::weak_ptr<KLTransferControllerDelegate>(shared_from_this()));
    transfer->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    transfer->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
    transfer_ = transfer;
    viewer.presentViewController(transfer, true);
  }

  void klTransferControllerTransferFinished(KLTransferViewController& controller) override {
    auto keep = shared_from_this(); // the viewer lets go of this fetch on the way
    auto viewer = viewer_.lock();
    if (!viewer) return;
    // The viewer gets the text before the sheet closes; a transfer without a downloaded string
    // hands over an empty one.
    viewer->braillerFileFetched(controller.downloadedString().value_or(""));
    if (viewer->presentedViewController()) viewer->dismissViewControllerAnimated(true);
  }

  void klTransferCloseClicked() override {
    auto keep = shared_from_this();
    auto viewer = viewer_.lock();
    if (!viewer) return;
    auto transfer = transfer_.lock();
    // Closing reports to the viewer just for a failed transfer, passing on whatever text had been
    // downloaded, possibly none. Closing in another phase simply dismisses the sheet.
    if (transfer && transfer->phase() == KLTransferViewController::Phase::failed)
      viewer->braillerFileFetchFailed(transfer->downloadedString());
    if (viewer->presentedViewController()) viewer->dismissViewControllerAnimated(true);
  }

private:
  std::weak_ptr<TTextEditViewController> viewer_;
  std::weak_ptr<KLTransferViewController> transfer_;
};

} // namespace

TandemContainerViewController::BraillerActions
KLBraillerDocumentActions::actions(std::weak_ptr<KLBTDevice> device) {
  // Each action looks its session up when it runs, so the handlers keep no session themselves and
  // hold the device weakly.
  TandemContainerViewController::BraillerActions a;
  a.send = [device](TandemContainerViewController& browser, std::shared_ptr<TandemDocument> document) {
    forBrowser(browser, resolve(device))->send(document);
  };
  a.emboss = [device](TandemContainerViewController& browser, std::shared_ptr<TandemDocument> document) {
    forBrowser(browser, resolve(device))->emboss(document);
  };
  a.fetch = [device](TandemContainerViewController& browser) {
    forBrowser(browser, resolve(device))->fetch();
  };
  return a;
}

void KLBraillerDocumentActions::installViewerFetch(std::weak_ptr<KLBTDevice> device) {
  TTextEditViewController::setBraillerFileFetch(
      [device](TTextEditViewController& viewer, const std::string& name) -> std::shared_ptr<void> {
        auto fetch = std::make_shared<ViewerFetch>(
            std::static_pointer_cast<TTextEditViewController>(viewer.shared_from_this()));
        fetch->start(viewer, name, resolve(device));
        // The caller has to hold this result for as long as the transfer runs: the transfer's
        // delegate pointer is weak and would expire with the fetch.
        return fetch;
      });
}

std::shared_ptr<KLBraillerDocumentActions>
KLBraillerDocumentActions::forBrowser(TandemContainerViewController& browser,
                                      std::shared_ptr<KLBTDevice> device) {
  // The session is reused while the device is the same, so its pending state survives between
  // actions; another device gets a new session. The cast is unchecked: the browser's session slot
  // must hold this type.
  if (auto session = std::static_pointer_cast<KLBraillerDocumentActions>(browser.braillerSession());
      session && session->device_ == device)
    return session;
  auto session = std::make_shared<KLBraillerDocumentActions>(
      std::static_pointer_cast<TandemContainerViewController>(browser.shared_from_this()), std::move(device));
  // Storing it is what keeps the session alive, since the delegates and alert handlers hold it
  // weakly.
  browser.setBraillerSession(session);
  return session;
}

KLBraillerDocumentActions::KLBraillerDocumentActions(std::weak_ptr<TandemContainerViewController> browser,
                                                     std::shared_ptr<KLBTDevice> device)
    : browser_(std::move(browser)), device_(std::move(device)) {}

// ---------------------------------------------------------------- connecting first

bool KLBraillerDocumentActions::connectFirst(AfterConnection action) {
  auto browser = browser_.lock();
  // True tells the caller to stop: either there is no browser or device to work with, or the
  // connect screen was requested below. False means connected, and the caller goes on at once.
  if (!browser || !device_) return true;
  if (device_->isConnectedAsKLComm()) return false;
  afterConnectionAction_ = action;
  auto connect = KLConnectViewController::init(device_);
  connect->setDelegate(std::weak_ptr<KLConnectViewDelegate>(shared_from_this()));
  connect->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  connect->setModalTransitionStyle(ui::ModalTransitionStyle::flipHorizontal);
  // If the connect screen could not be presented, the pending action is dropped so that no later
  // connection runs it.
  if (!browser->presentViewController(connect, true)) afterConnectionAction_ = None;
  return true;
}

void KLBraillerDocumentActions::klConnectViewDeviceConnected() {
  auto browser = browser_.lock();
  if (!browser) return;
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  // The pending step opens an alert or sheet of its own, so it starts after the connect screen has
  // gone.
  dismissPresented(*browser, [weak] {
    auto me = weak.lock();
    if (!me) return;
    const int action = me->afterConnectionAction_;
    // Cleared before the step runs, so a repeated report of the connection finds None and does
    // nothing.
    me->afterConnectionAction_ = None;
    switch (action) {
    case Send: me->sendSelected(); break;
    case Emboss: me->embossSelected(); break;
    case Fetch: me->fetchFile(); break;
    default: break;
    }
  });
}

void KLBraillerDocumentActions::connectViewController(KLConnectViewController&, int) {
  // Leaving without a connection runs nothing.
  afterConnectionAction_ = None;
  if (auto browser = browser_.lock()) dismissPresented(*browser);
}

// ---------------------------------------------------------------- send

void KLBraillerDocumentActions::send(const std::shared_ptr<TandemDocument>& document) {
  log::info("Send to KL");
  if (!document) return;
  // Remembered here because the rest may run much later, after the connect screen and the name
  // prompt; connectFirst hands on an action, not a document.
  selectedDocument_ = document;
  if (connectFirst(Send)) return;
  sendSelected();
}

void KLBraillerDocumentActions::sendSelected() {
  if (!selectedDocument_) return;
  // The document's extension is not part of the wanted name: "Lesson.txt" asks for "Lesson".
  checkName(withoutExtension(selectedDocument_->name()));
}

// Checks a wanted name and either stores or asks. The prompt's OK comes back here with the typed
// text, so a name that is also taken brings the prompt up again: "Lesson" taken, "Lesson 2" free,
// stored as "Lesson 2".
void KLBraillerDocumentActions::checkName(const std::string& wanted) {
  if (!device_) return;
  // The name the brailler can store and list back: the one the prompt shows and the store uses.
  const std::string name = braillerFileName(wanted, device_->klKeyboardLanguage(), device_->stringEncoding());
  if (device_->fileExists(name)) {
    askForNewFileName(name, ui::localized("4.5"));
  } else {
    storeAs(name);
  }
}

void KLBraillerDocumentActions::askForNewFileName(const std::string& name, const std::string& message) {
  auto browser = browser_.lock();
  if (!browser) return;
  log::info(log::format("-(void)askForNewFileNameToSend:\"%s\"", name.c_str()));
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("4.4"), message);
  alert->addTextFieldWithConfigurationHandler([name](ui::TextField& field) {
    field.setText(name);
    field.setAccessibleName(ui::localized("File name on the brailler"));
  });
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  alert->addAction(ui::localized("Replace…"), ui::AlertActionStyle::destructive,
                   [weak, name](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me || !me->device_) return;
                     // The brailler's names match whatever their case: the listed one is the file replaced.
                     std::string listed = name;
                     // Lengths are compared first because this form of std::equal reads as many
                     // characters from the second name as the first one has. "lesson" finds
                     // "LESSON" and takes over that spelling; without a match the name stays as it
                     // was.
                     for (const auto& f : me->device_->files())
                       if (f.name().size() == name.size() &&
                           std::equal(name.begin(), name.end(), f.name().begin(), [](char a, char b) {
                             // The cast matters for bytes above 127: tolower is undefined for
                             // negative values other than EOF, and char may be signed.
                             return std::tolower(static_cast<unsigned char>(a)) ==
                                    std::tolower(static_cast<unsigned char>(b));
                           }))
                         listed = f.name();
                     me->confirmReplace(listed);
                   });
  const int ok = alert->addAction(ui::localized("OK"), ui::AlertActionStyle::defaultStyle,
                                  [weak](ui::AlertController& a) {
                                    if (auto me = weak.lock()) me->checkName(a.textOfField(0));
                                  });
  // addAction returns the action's index, which is how OK becomes the preferred choice.
  alert->setPreferredAction(ok);
  alert->show(browser.get());
}

void KLBraillerDocumentActions::confirmReplace(const std::string& name) {
  auto browser = browser_.lock();
  if (!browser) return;
  auto alert = ui::AlertController::alertControllerWithTitle(
      ui::localizedFormat("Replace “%s” on the brailler?", {name}),
      ui::localized("The file on the brailler is deleted and the document stored in its place."));
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  alert->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  alert->addAction(ui::localized("Replace"), ui::AlertActionStyle::destructive,
                   [weak, name](ui::AlertController&) {
                     auto me = weak.lock();
                     if (!me || !me->device_) return;
                     // The consent is tied to this one name: storeAs asks the transfer to replace
                     // a file just when the name it stores under equals replacing_.
                     me->replacing_ = name;
                     me->storeAs(name);
                   });
  alert->show(browser.get());
}

// Opens the selected document, takes its text and passes it to the next step, so send and emboss
// share one way of reading and one failure message. Without a selected document nothing happens,
// and the step is not called.
void KLBraillerDocumentActions::readSelected(
    std::function<void(KLBraillerDocumentActions&, const std::string&)> then) {
  // The local pointer, also captured below, keeps the document alive until opening has reported,
  // even if another one is selected meanwhile.
  auto document = selectedDocument_;
  if (!document) return;
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  document->open([weak, document, then = std::move(then)](bool opened) {
    auto me = weak.lock();
    if (!me) return;
    // Two failures end here: the document did not open, or it opened without text. The second
    // still has to be closed.
    if (!opened || !document->text()) {
      if (opened) document->close();
      me->showMessage(ui::localized("browser.failed"),
                      ui::localizedFormat("browser.notOpened", {document->name()}));
      return;
    }
    // Copied before closing, so the next step does not depend on what the document keeps once it
    // is closed.
    std::string text = *document->text();
    document->close();
    then(*me, text);
  });
}

void KLBraillerDocumentActions::storeAs(const std::string& name) {
  // The document's own name is taken now, before the reading starts, because a later selection
  // could change selectedDocument_.
  const std::string documentName = selectedDocument_ ? selectedDocument_->name() : std::string();
  readSelected([name, documentName](KLBraillerDocumentActions& me, const std::string& text) {
    auto transfer = KLTransferViewController::initWithInputTextAndOutputFilename(text, name, me.device_);
    // Braille is judged from the document's full name and text, not from the brailler's name,
    // which has lost the extension.
    transfer->setHoldsBraille(convert::documentHoldsBraille(documentName, text));
    // The old file goes only once the new one is on its way (the translation question answered).
    if (me.replacing_ == name) transfer->setReplacesFile(true);
    // Cleared once used, so the next store does not inherit the permission to replace.
    me.replacing_.clear();
    me.presentTransfer(transfer);
  });
}

// ---------------------------------------------------------------- emboss

void KLBraillerDocumentActions::emboss(const std::shared_ptr<TandemDocument>& document) {
  if (!document) return;
  selectedDocument_ = document;
  if (connectFirst(Emboss)) return;
  embossSelected();
}

// Reached directly when connected, or from the connect callback. Unlike a send it needs no name
// check, as no file is stored on the brailler.
void KLBraillerDocumentActions::embossSelected() {
  auto document = selectedDocument_;
  if (!document) return;
  log::info("-(void)embossSelectedFile");
  readSelected([document](KLBraillerDocumentActions& me, const std::string& text) {
    if (text.empty()) {
      // Nothing would go to the embosser, and no transfer would ever end.
      me.showMessage(
          ui::localized("Emboss"),
          ui::localizedFormat("The document “%s” is empty: there is nothing to emboss.", {document->name()}));
      return;
    }
    const std::string caption = ui::localizedFormat("4.6", {document->name()});
    auto transfer = KLTransferViewController::initWithInputTextAndCaption(text, caption, me.device_);
    transfer->setHoldsBraille(convert::documentHoldsBraille(document->name(), text));
    // The transfer gets the name without its extension, while the caption above shows it in full.
    transfer->setDocumentName(withoutExtension(document->name()));
    me.presentTransfer(transfer);
  });
}

// ---------------------------------------------------------------- fetch

void KLBraillerDocumentActions::fetch() {
  log::info("- (void)handleAddKLFileCommand");
  // The container is noted at the start, so a file fetched later lands where the user asked for it
  // even if the browser shows another one by then.
  if (auto browser = browser_.lock()) fetchDestination_ = browser->container();
  if (connectFirst(Fetch)) return;
  fetchFile();
}

void KLBraillerDocumentActions::fetchFile() {
  auto browser = browser_.lock();
  if (!browser) return;
  auto files = TKLFilesViewController::initWithStyle(ui::TableViewStyle::grouped, device_);
  // In choose mode this object, as the list's delegate, learns the picked file in klFilesView.
  files->setMode(TKLFilesViewController::ModeChoose);
  files->setDelegate(std::weak_ptr<KLFilesViewDelegate>(shared_from_this()));
  auto nav = std::make_shared<ui::NavigationController>(files);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  browser->presentViewController(nav, true);
}

void KLBraillerDocumentActions::klFilesView(TKLFilesViewController& controller,
                                            const std::optional<std::string>& file) {
  log::info(log::format("-(void)klFilesView:%p didSelectFile:\"%s\"", static_cast<void*>(&controller),
                        file ? file->c_str() : "(null)"));
  auto browser = browser_.lock();
  if (!browser) return;
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  // No file means nothing was picked: the list still closes, but no transfer follows. A picked
  // file's transfer is presented after the list has gone.
  dismissPresented(*browser, [weak, file] {
    auto me = weak.lock();
    if (!me || !file) return;
    me->presentTransfer(KLTransferViewController::initWithKelbourneFileToDownload(*file, me->device_));
  });
}

// ---------------------------------------------------------------- the transfer

void KLBraillerDocumentActions::presentTransfer(const std::shared_ptr<KLTransferViewController>& transfer) {
  auto browser = browser_.lock();
  if (!browser) return;
  transfer->setDelegate(std::weak_ptr<KLTransferControllerDelegate>(shared_from_this()));
  transfer->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  transfer->setModalTransitionStyle(ui::ModalTransitionStyle::crossDissolve);
  // The transfer is remembered just if the browser did present it.
  if (browser->presentViewController(transfer, true)) transfer_ = transfer;
}

void KLBraillerDocumentActions::klTransferControllerTransferFinished(KLTransferViewController& controller) {
  log::info("- (void)klTransferControllerTransferFinished:(KLTransferViewController *)controller");
  auto browser = browser_.lock();
  if (!browser) return;
  // The completion owns the transfer, because its text and file name are read after the dismissal,
  // when the browser may have let go of it.
  auto transfer = std::static_pointer_cast<KLTransferViewController>(controller.shared_from_this());
  std::weak_ptr<KLBraillerDocumentActions> weak = shared_from_this();
  dismissPresented(*browser, [weak, transfer] {
    auto me = weak.lock();
    // A transfer with neither an output name nor input text is a fetch; the others end with the
    // sheet closed and nothing to save.
    if (!me || transfer->remoteOutputFilename() || transfer->inputText()) return; // a send or an emboss
    const std::string text = transfer->downloadedString().value_or("");
    const std::string name = transfer->downloadedFileName().value_or("");
    log::info(text);
    // The noted container is held weakly. If it has gone, the file goes to the one the browser
    // shows now; with neither, nothing is saved.
    auto destination = me->fetchDestination_.lock();
    if (!destination) {
      if (auto browser = me->browser_.lock()) destination = browser->container();
    }
    if (!destination) return;
    // The new row comes with the container's report.
    auto saved = destination->addFileWithName(name, text);
    // A null result means the container could not save the text; the user is told under the name
    // the file had on the brailler.
    if (!saved) {
      me->showMessage(ui::localized("browser.failed"), ui::localizedFormat("browser.textNotSaved", {name}));
      return;
    }
    // Under the name it got: a taken one gets a number ("Reading-Lesson 3").
    ui::announce(ui::localizedFormat("%s saved", {withoutExtension(saved->name())}));
  });
}

void KLBraillerDocumentActions::klTransferCloseClicked() {
  log::info("-(void)klTransferCloseClicked");
  // Closes the sheet and saves nothing; the session stays with the browser for the next action.
  if (auto browser = browser_.lock()) dismissPresented(*browser);
}

void KLBraillerDocumentActions::showMessage(const std::string& title, const std::string& message) {
  auto browser = browser_.lock();
  if (!browser) return;
  auto alert = ui::AlertController::alertControllerWithTitle(title, message);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(browser.get());
}

} // namespace klt
