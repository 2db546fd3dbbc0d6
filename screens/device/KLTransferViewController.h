#pragma once
// The transfer screen: runs one transfer between phone and brailler (fetch a brailler file as
// text, store a text as a brailler file, or emboss a text) and shows its progress. It first asks
// whether the brailler should translate; when the transfer has finished it tells its delegate,
// which collects the result and closes it. A transfer that stops (link lost, no answer) or that the
// device refuses ends as failed, with Close, and is never reported as finished. A store is finished
// only once the brailler lists the file; Cancel stops any transfer, and a screen reader hears each
// one start, pass its quarters and end.

#include "device/KLDeviceDelegates.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"
#include "screens/device/KLStateDelegateRole.h"

#include <memory>
#include <optional>
#include <string>

namespace klt {

class KLBTDevice;
class KLTransferViewController;

class KLTransferControllerDelegate {
public:
  virtual ~KLTransferControllerDelegate() = default;
  virtual void klTransferControllerTransferFinished(KLTransferViewController& controller) = 0;
  // OK or Close was pressed.
  virtual void klTransferCloseClicked() = 0;
  // The transfer stopped or was refused; the screen shows why and offers Close.
  virtual void klTransferControllerTransferFailed(KLTransferViewController& controller) {}
  // Cancelled, before it started or part way; the screen says what was left and offers Close.
  virtual void klTransferControllerTransferCancelled(KLTransferViewController& controller) {}
};

class KLTransferViewController : public ui::ViewController,
                                 public KLDownloadFileDelegate,
                                 public KLUploadFileDelegate,
                                 public KLDeviceStateDelegate {
public:
  enum class Phase { asking, transferring, verifying, finished, failed, cancelled };
  enum class Failure { none, linkLost, noAnswer, endMarkerMissing, refused, tooLong, notListed, empty };
  // A store or an emboss estimated longer than this says how long first, and can be declined.
  static constexpr double kLongTransferSeconds = 60.0;
  // How long after a popup or a closing the window system takes to settle which window is active.
  static constexpr double kSettleSeconds = 0.3;
  // ... and a screen reader to have spoken the window and control that took the keyboard.
  static constexpr double kSpeakSeconds = 1.0;
  // The bar moves at most this often.
  static constexpr double kBarInterval = 0.2;

  // Without progress for the device's quiet time and this much more, a transfer has stopped.
  static constexpr double kQuietMargin = 5.0;

  explicit KLTransferViewController(std::shared_ptr<KLBTDevice> device = nullptr);
  ~KLTransferViewController() override;
  // Store the text as a file of that name on the brailler.
  static std::shared_ptr<KLTransferViewController>
  initWithInputTextAndOutputFilename(std::string text, std::string name,
                                     std::shared_ptr<KLBTDevice> device = nullptr);
  // Emboss the text, showing the caption.
  static std::shared_ptr<KLTransferViewController>
  initWithInputTextAndCaption(std::string text, std::string caption,
                              std::shared_ptr<KLBTDevice> device = nullptr);
  // Fetch that brailler file as text.
  static std::shared_ptr<KLTransferViewController>
  initWithKelbourneFileToDownload(std::string name, std::shared_ptr<KLBTDevice> device = nullptr);

  const std::optional<std::string>& inputText() const { return inputText_; }
  // The text is braille already: it goes without translation, and nobody is asked.
  void setHoldsBraille(bool braille) { holdsBraille_ = braille; }
  const std::optional<std::string>& remoteOutputFilename() const { return outputFilename_; }
  const std::optional<std::string>& downloadedFileName() const { return fileToDownload_; }
  // The fetched text once the fetch has finished; what arrived when it ended without its end marker.
  const std::optional<std::string>& downloadedString() const { return downloadedString_; }
  bool isFetch() const { return !inputText_ && fileToDownload_.has_value(); }
  // The document's name as spoken ("Spelling list embossed"); an emboss says its caption without it.
  void setDocumentName(std::string name) { documentName_ = std::move(name); }
  // A store that replaces the brailler's file of its name: it is deleted just before the store.
  void setReplacesFile(bool replaces) { replacesFile_ = replaces; }

  // Held weakly: the presenter owns this screen.
  std::shared_ptr<KLTransferControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KLTransferControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  Phase phase() const { return phase_; }
  Failure failure() const { return failure_; }
  // What the screen says about the failure (empty while none).
  const std::string& failureText() const { return failureText_; }

  // The answer to the translation question, as the sheet's button index (0 translate, 1 not,
  // anything else Cancel: nothing is sent).
  void translationAnswered(int buttonIndex);
  void okClicked();
  // Stops the transfer (or declines it while asking); the screen says what was left on the brailler.
  void cancelClicked();
  // What the screen said of the cancelled transfer (empty until then).
  const std::string& cancelText() const { return cancelText_; }

  void klUploadProgress(float progress) override;
  void klFileUploaded() override;
  void klDownloadProgress(float progress) override;
  void klFileDownloaded(const std::string& text) override;
  // The device gave up the read (the answer grew past its size or time limit).
  void klFileDownloadFailed() override;
  void kelbourneDeviceStateChanged(std::int32_t state) override;

  const std::shared_ptr<ui::ProgressView>& progressBar() const { return progressBar_; }
  const std::shared_ptr<ui::Label>& progressLabel() const { return progressLabel_; }
  const std::shared_ptr<ui::Button>& okButton() const { return okButton_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool handleCancelKey() override;
  bool handleDefaultKey() override;

private:
  std::shared_ptr<KLTransferViewController> self();
  void askTranslation();
  void takeRoles();
  void giveUpRoles();
  void noteProgress();
  void watchdogElapsed();
  void start(int translation);
  void confirmLongTransfer(int translation, double seconds);
  void verifyStored();
  void finish();
  void fail(Failure failure, const std::string& text);
  void ended(const std::string& text, bool close);
  // The document's name as the screen speaks of it.
  std::string subject() const;
  // "Storing “Letter” on the brailler", "Embossing …", "Fetching …".
  std::string startText() const;
  void announceProgress(float progress);
  void showProgress(float progress);
  double quietLimit() const;

  // Weak: the device holds this screen while it has the delegate roles.
  std::weak_ptr<KLBTDevice> device_;
  std::optional<std::string> inputText_;
  std::optional<std::string> outputFilename_;
  std::optional<std::string> caption_;
  std::optional<std::string> fileToDownload_;
  std::optional<std::string> downloadedString_;
  std::weak_ptr<KLTransferControllerDelegate> delegate_;
  KLStateDelegateRole stateRole_;
  bool rolesHeld_ = false;
  bool asked_ = false;
  bool holdsBraille_ = false;
  Phase phase_ = Phase::asking;
  Failure failure_ = Failure::none;
  std::string failureText_;
  double lastActivity_ = 0.0;
  int quartersSaid_ = 0;
  double lastBarAt_ = -1.0;
  std::string cancelText_;
  std::string documentName_;
  bool replacesFile_ = false;

  std::shared_ptr<ui::View> progressBackground_;
  std::shared_ptr<ui::ProgressView> progressBar_;
  std::shared_ptr<ui::Label> progressLabel_;
  std::shared_ptr<ui::Label> statusLabel_;
  std::shared_ptr<ui::Button> okButton_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::Button> cancelButton_;
};

} // namespace klt
