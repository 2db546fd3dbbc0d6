#pragma once
// The brailler's actions of the file browser: send a document to be stored on the brailler (its
// name checked against the brailler's list first), emboss one, and fetch a brailler file into the
// browsed place. Each connects first when the brailler is not connected and runs once the
// connection is made. One instance per browser, kept by the browser (braillerSession); the
// screens it opens report to it.

#include "screens/device/KLConnectViewController.h"
#include "screens/device/KLTransferViewController.h"
#include "screens/device/TKLFilesViewController.h"
#include "screens/documents/TandemContainerViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace klt {

class KLBTDevice;
class TandemDocument;

class KLBraillerDocumentActions : public KLConnectViewDelegate,
                                  public KLTransferControllerDelegate,
                                  public KLFilesViewDelegate,
                                  public std::enable_shared_from_this<KLBraillerDocumentActions> {
public:
  enum AfterConnection { None = 0, Send = 1, Emboss = 2, Fetch = 3 };

  // The actions for TandemContainerViewController::setBraillerActions, on `device` (sharedDevice,
  // as it is when an action runs, when none is given).
  static TandemContainerViewController::BraillerActions actions(std::weak_ptr<KLBTDevice> device = {});
  // The viewer's fetch of a brailler file, for TTextEditViewController::setBraillerFileFetch.
  static void installViewerFetch(std::weak_ptr<KLBTDevice> device = {});
  // The browser's instance, made on first use.
  static std::shared_ptr<KLBraillerDocumentActions> forBrowser(TandemContainerViewController& browser,
                                                               std::shared_ptr<KLBTDevice> device);

  KLBraillerDocumentActions(std::weak_ptr<TandemContainerViewController> browser,
                            std::shared_ptr<KLBTDevice> device);

  void send(const std::shared_ptr<TandemDocument>& document);
  void emboss(const std::shared_ptr<TandemDocument>& document);
  void fetch();
  int afterConnectionAction() const { return afterConnectionAction_; }
  const std::shared_ptr<TandemDocument>& selectedDocument() const { return selectedDocument_; }
  std::shared_ptr<KLTransferViewController> transferViewController() const { return transfer_.lock(); }

  void connectViewController(KLConnectViewController& controller, int button) override;
  void klConnectViewDeviceConnected() override;
  void klFilesView(TKLFilesViewController& controller, const std::optional<std::string>& file) override;
  void klTransferControllerTransferFinished(KLTransferViewController& controller) override;
  void klTransferCloseClicked() override;

private:
  bool connectFirst(AfterConnection action);
  void sendSelected();
  void embossSelected();
  void fetchFile();
  // Asks for another name until it is free on the brailler (and usable there), or the user cancels.
  void checkName(const std::string& name);
  void askForNewFileName(const std::string& name, const std::string& message);
  void confirmReplace(const std::string& name);
  void storeAs(const std::string& name);
  // Opens the selected document and hands its text on; one that cannot be opened is reported.
  void readSelected(std::function<void(KLBraillerDocumentActions&, const std::string&)> then);
  void presentTransfer(const std::shared_ptr<KLTransferViewController>& transfer);
  void showMessage(const std::string& title, const std::string& message);

  std::weak_ptr<TandemContainerViewController> browser_;
  std::shared_ptr<KLBTDevice> device_;
  std::shared_ptr<TandemDocument> selectedDocument_;
  int afterConnectionAction_ = None;
  std::weak_ptr<KLTransferViewController> transfer_;
  std::string replacing_; // the brailler's file the next store replaces
  // Where a fetched file goes: the browsed user, or else the browsed folder.
  std::weak_ptr<TandemFilesContainer> fetchDestination_;
};

} // namespace klt
