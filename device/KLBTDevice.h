#pragma once
// The brailler as the rest of the system sees it: a facade over the device's layers, from the
// bottom up KLDeviceTransport (writes, the send queue, acknowledgement pacing), KLDeviceFraming
// (command framing, terminators, the bounded answer buffer), KLDeviceProtocol and KLDeviceEncoding
// (command texts, answers read into values, text to and from the brailler's bytes) and
// KLDeviceLink (the link's stages, timers and reconnects). What is left here is the brailler's
// session: the pending command and its quiet time (KLBTDeviceChannel.cpp), the identification
// (KLBTDeviceState.cpp), the files (KLBTDeviceFiles.cpp), and the link's requests
// (KLBTDeviceConnection.cpp).

#include "device/KLDeviceDelegates.h"
#include "device/KLDeviceEncoding.h"
#include "device/KLDeviceFraming.h"
#include "device/KLDeviceLink.h"
#include "device/KLDeviceProtocol.h"
#include "device/KLDeviceState.h"
#include "device/KLDeviceTransport.h"
#include "device/KLFileData.h"
#include "device/KLTransferPlan.h"
#include "platform/ble/Central.h"
#include "platform/runloop/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klt {

class KLBluetoothManager;

// Values of currentCommand come from KLWaitCommands (KLBTDevice::CommandPR, ...).
class KLBTDevice : public ble::CentralManagerDelegate,
                   public ble::PeripheralDelegate,
                   public KLWaitCommands,
                   private KLDeviceLink::Host,
                   public std::enable_shared_from_this<KLBTDevice> {
  struct Token {};

public:
  using LinkStage = KLLinkStage;
  static std::string_view linkStageName(LinkStage stage) { return KLDeviceLink::stageName(stage); }

  // Centrals of the device's own, for connecting by name.
  using CentralFactory = KLDeviceLink::CentralFactory;

  // Platform string-encoding values of stringEncoding.
  static constexpr std::uint64_t kEncodingASCII = encoding::kASCII;
  static constexpr std::uint64_t kEncodingWindows1252 = encoding::kWindows1252;
  static constexpr std::uint64_t kEncodingWindows1253 = encoding::kWindows1253;
  static constexpr std::uint64_t kEncodingWindows1250 = encoding::kWindows1250;
  static constexpr std::uint64_t kEncodingWindows1256 = encoding::kWindows1256;

  static constexpr double kCommandQuietTime = 2.0;
  static constexpr double kFileQuietTime = 26.0;
  // A wait command's answer fails when it is longer than these, or when it has not ended within
  // this many quiet times of the command.
  static constexpr std::size_t kFileAnswerLimit = 16u << 20;
  static constexpr std::size_t kAnswerLimit = 64u << 10;
  static constexpr double kOverallLimitFactor = 10.0;

  // Timers run on `loop`, the one the application or a test hands down.
  static std::shared_ptr<KLBTDevice> create(std::shared_ptr<RunLoop> loop);
  KLBTDevice(Token, std::shared_ptr<RunLoop> loop);
  ~KLBTDevice() override;
  KLBTDevice(const KLBTDevice&) = delete;
  KLBTDevice& operator=(const KLBTDevice&) = delete;

  // ---- The link (its opening and closing belong to connection management) ----
  const std::shared_ptr<ble::Peripheral>& connected_peripheral() const { return transport_.peripheral(); }
  const std::shared_ptr<ble::Characteristic>& cr_characteristic() const {
    return transport_.characteristic();
  }
  void setConnectedPeripheral(std::shared_ptr<ble::Peripheral> peripheral);
  void setCrCharacteristic(std::shared_ptr<ble::Characteristic> characteristic);
  // Uses an already connected and subscribed link: both fields, and this object as the
  // peripheral's delegate.
  void attachPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                        std::shared_ptr<ble::Characteristic> characteristic);
  // The central manager whose connection disconnectPeripheral cancels (the scanner's).
  void setCentralManager(std::shared_ptr<ble::CentralManager> central) {
    link_.setCentralManager(std::move(central));
  }
  const std::shared_ptr<ble::CentralManager>& centralManager() const { return link_.centralManager(); }
  // The scanner whose central opens the links to the braillers it found; it hands this object the
  // central's callbacks for its own link, so several device objects can share the central.
  void setScanner(std::shared_ptr<KLBluetoothManager> scanner) { link_.setScanner(std::move(scanner)); }
  const std::shared_ptr<KLBluetoothManager>& scanner() const { return link_.scanner(); }
  // Where connectAsKLComm gets its own central, given by whoever makes the device. Without one,
  // connecting by name logs an error and changes nothing.
  void setCentralFactory(CentralFactory factory) { link_.setCentralFactory(std::move(factory)); }
  // "S2": the brailler's port that the Bluetooth link uses, as named in commands.
  std::string portName() const;
  // Drops the Bluetooth link: cancels connected_peripheral's connection.
  void disconnectPeripheral();
  // The start of the handshake on an open link: framing back to "{{%@}}", the Handshake stage (or
  // Identifying, when the brailler had answered one already), then wait command 1. connectPC calls this.
  void startHandshake();

  // ---- Delegates (strong) ----
  void setDataDelegate(std::shared_ptr<KLDataDelegate> delegate) {
    dataReceivedDelegate_ = std::move(delegate);
  }
  const std::shared_ptr<KLDataDelegate>& dataReceivedDelegate() const { return dataReceivedDelegate_; }
  void setKlStateDelegate(std::shared_ptr<KLDeviceStateDelegate> d) { klStateDelegate_ = std::move(d); }
  const std::shared_ptr<KLDeviceStateDelegate>& klStateDelegate() const { return klStateDelegate_; }
  void setKlDownloadDelegate(std::shared_ptr<KLDownloadFileDelegate> d) {
    klDownloadDelegate_ = std::move(d);
  }
  const std::shared_ptr<KLDownloadFileDelegate>& klDownloadDelegate() const { return klDownloadDelegate_; }
  void setKlUploadDelegate(std::shared_ptr<KLUploadFileDelegate> d) { klUploadDelegate_ = std::move(d); }
  const std::shared_ptr<KLUploadFileDelegate>& klUploadDelegate() const { return klUploadDelegate_; }
  // Observers (weak, any number); adding one twice keeps one.
  void addObserver(const std::shared_ptr<KLDeviceObserver>& observer);
  void removeObserver(const KLDeviceObserver* observer);

  // ---- Command channel ----
  void sendCommand(std::string_view command);
  void sendString(std::string_view text);
  void sendString(std::string_view text, std::int32_t language);
  void sendData(std::span<const std::uint8_t> bytes);
  void internalSendData(std::span<const std::uint8_t> bytes);
  // Commands 1..6.
  void sendWaitCommand(std::int32_t command);
  // Command 7 ("PR %@") with the parameter.
  void sendWaitCommand(std::int32_t command, std::string_view parameter);
  void sendFinalWaitCommand(std::string_view command);
  void startCommanndTimer();
  void stopCommandTimer();
  void handleCommandData(std::span<const std::uint8_t> bytes);
  void commandTimerElapsed();

  // The framing of the current command format, e.g. "{{VER1}}".
  std::string framedCommand(std::string_view command) const;
  const std::string& commandFormat() const { return framing_.format(); }
  void setCommandFormat(std::string format) { framing_.setFormat(std::move(format)); }
  std::int32_t currentCommand() const { return currentCommand_; }
  double commandTimerDelay() const { return commandTimerDelay_; }
  std::size_t sendBufferSize() const { return transport_.queuedSize(); }
  std::vector<std::uint8_t> sendBufferContents() const { return transport_.queuedContents(); }
  const std::vector<std::uint8_t>& receiveBuffer() const { return answer_.bytes(); }
  std::int64_t uploadDataSize() const { return transport_.uploadDataSize(); }
  // Writes made to the link and not yet acknowledged.
  std::int32_t writesInFlight() const { return transport_.writesInFlight(); }
  std::int32_t downloadFileSize() const { return downloadFileSize_; }
  std::int32_t pcTypeByte() const { return pcTypeByte_; }

  // ---- Text encoding ----
  static std::vector<std::uint8_t> klOutDataFromString(std::string_view text, std::int32_t language) {
    return encoding::toBrailler(text, language);
  }
  static std::string stringFromKlData(std::span<const std::uint8_t> bytes, std::int32_t language) {
    return encoding::fromBrailler(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), language);
  }
  // The same, mapping the bytes in place (a file read's buffer is not needed afterwards).
  static std::string stringFromKlData(std::vector<std::uint8_t>&& bytes, std::int32_t language) {
    return encoding::fromBrailler(std::move(bytes), language);
  }
  std::uint64_t stringEncoding() const { return stringEncoding_; }
  void setStringEncoding(std::uint64_t encoding) { stringEncoding_ = encoding; }
  // Text of bytes in the code page a stringEncoding value names (ASCII for 1 and unknown values).
  static std::string decodeWithStringEncoding(std::span<const std::uint8_t> bytes, std::uint64_t encoding) {
    return encoding::decode(bytes, encoding);
  }

  // ---- State and information ----
  void handle_cmdPC_result(bool answered);
  bool analyzePCRData(std::string_view text);
  void handle_cmdPCR_result(bool answered);
  void handle_cmdVER1_result(bool answered);
  void handle_cmdVER_result(bool answered);

  std::int32_t klLanguage() const;
  std::int32_t klKeyboardLanguage() const;
  std::uint16_t klLanguageSet() const;
  std::int32_t klBrailleCode() const;
  static std::int32_t languageFromSet(std::uint16_t set, std::uint8_t dipSwitch);
  static bool languageHasGrades(std::int32_t language);
  static std::string languageDisplayName(std::int32_t language);
  static std::string brailleCodeDisplayName(std::int32_t brailleCode);
  static std::string modelDisplayName(std::int32_t model);

  std::int32_t klModel() const { return klModel_; }
  void setKlModel(std::int32_t model) { klModel_ = model; }
  const std::optional<std::string>& klFirmwareVersion() const { return klFirmwareVersion_; }
  void setKlFirmwareVersion(std::optional<std::string> v) { klFirmwareVersion_ = std::move(v); }
  const std::optional<std::string>& klSerialNumber() const { return klSerialNumber_; }
  std::uint8_t klDipSwitch() const { return klDipSwitch_; }
  KLDeviceState klDeviceStateData() const { return state_; }
  std::int32_t connectionType() const { return connectionType_; }
  void setConnectionType(std::int32_t type) { connectionType_ = type; }
  LinkStage linkStage() const { return link_.stage(); }
  // The brailler has answered the handshake (Identifying or Connected).
  bool isConnectedAsKLComm() const { return link_.isConnectedAsKLComm(); }
  void setIsConnectedAsKLComm(bool connected) { link_.setIsConnectedAsKLComm(connected); }
  // A handshake is under way and its end has not been reported (Handshake or Identifying).
  bool isConnectingAsKLComm() const { return link_.isConnectingAsKLComm(); }
  void setConnectingAsKLComm(bool connecting) { link_.setConnectingAsKLComm(connecting); }
  bool advancedModeOn() const { return advancedModeOn_; }
  bool embosserChannelOn() const { return embosserChannelOn_; }

  std::int32_t forwardGrade() const { return state_.forward_grade(); }
  std::int32_t backwardGrade() const { return state_.backward_grade(); }
  void setForwardGrade(std::int32_t grade);
  void setBackwardGrade(std::int32_t grade);

  // ---- The brailler's requests, typed ----
  // Identifies the brailler on the open link: the handshake and the chain of answers after it.
  void identify() { startHandshake(); }
  // Reads the listing; the handler runs when it has been read (or has failed).
  void listFiles(std::function<void()> completionHandler) { refreshFiles(std::move(completionHandler)); }
  bool store(std::string_view name, std::string_view text, Translation translation) {
    return sendFileWithName(name, text, static_cast<std::int32_t>(translation));
  }
  bool read(std::string_view name, Translation translation) {
    return getFile(name, static_cast<std::int32_t>(translation));
  }
  bool emboss(std::string_view text, Translation translation) {
    return embossString(text, static_cast<std::int32_t>(translation));
  }
  // The brailler's chat and board modes: the same command enters and leaves each.
  void enterChat();
  void leaveChat() { enterChat(); }
  void enterWhiteboard();
  void leaveWhiteboard() { enterWhiteboard(); }
  // The brailler's UEB setting: "DFLN OZ" on, "DFLN USA" off.
  void setUeb(bool on);
  Language language() const { return languageOf(klLanguage()); }
  Language keyboardLanguage() const { return languageOf(klKeyboardLanguage()); }
  static bool languageHasGrades(Language language) {
    return languageHasGrades(static_cast<std::int32_t>(language));
  }
  static std::string languageDisplayName(Language language) {
    return languageDisplayName(static_cast<std::int32_t>(language));
  }

  // ---- File operations ----
  void refreshFiles(std::function<void()> completionHandler);
  std::int32_t getFilesCount() const;
  std::optional<std::string> getFileName(std::int64_t index) const;
  std::int32_t getFileSize(std::int64_t index) const;
  std::int32_t getSizeOfFileWithName(std::string_view name) const;
  bool fileExists(std::string_view name) const;
  // The three below refuse (false, nothing sent) a name that would break the command framing.
  bool deleteFile(std::string_view name);
  bool getFile(std::string_view name, std::int32_t translation);
  // Also refuses a text holding a closing command ("{END}", "{FM END}", in either framing), which
  // would end the file early and run the rest of the text as commands.
  bool sendFileWithName(std::string_view name, std::string_view content, std::int32_t translation);
  // Refuses (false, nothing sent) a text holding anything the brailler takes as a command ("{...}"),
  // or ending inside one that the next text would close: the text goes unframed, so it would run,
  // not print.
  bool embossString(std::string_view text, std::int32_t translation);
  void uploadSoundData(std::span<const std::uint8_t> data);

  KLFileData fileDataFromString(std::string_view line) const;
  static KLFileData fileDataFromString(std::string_view line, std::int32_t language);
  static std::optional<std::int32_t> brailleNumberFromString(std::string_view text, std::int32_t language);
  // A name usable inside a file command: not empty, no braces, no control characters.
  static bool isSafeFileName(std::string_view name) { return KLDeviceFraming::isSafeFileName(name); }
  void handle_cmdDIR_result();
  void handle_cmdPR_result();
  void handle_cmdFLASH_result();

  // ---- Stopping a transfer (KLBTDeviceCancel.cpp) ----
  // Stops the store or emboss under way between commands, cutting its text: a file begun on the
  // brailler is closed and deleted, and the switches the transfer changed are set back ("EM ON",
  // "ADV", "FE"), so the brailler is left as before it. A fetch can only run out: its text is
  // dropped and its switches set back when the brailler has sent it.
  KLCancelOutcome cancelTransfer();
  // A store or an emboss is on its way to the brailler, or a file is being read.
  bool transferRunning() const { return plan_.active() || currentCommand_ == CommandPR; }
  // Seconds a text of this many encoded bytes takes to go out, at the pace the link has shown.
  double estimatedSendSeconds(std::size_t bytes) const;
  // Seconds between acknowledgements while writes are paced, measured on this link (a typical
  // connection interval before).
  double writeInterval() const { return writeInterval_; }

  const std::vector<KLFileData>& files() const { return files_; }
  void setFiles(std::vector<KLFileData> files) { files_ = std::move(files); }
  const std::vector<std::uint8_t>& soundData() const { return soundData_; }

  // ---- Peripheral callbacks of the command channel ----
  void didUpdateValueForCharacteristic(ble::Peripheral& peripheral, ble::Characteristic& characteristic,
                                       const ble::BleResult& error) override;
  void didWriteValueForCharacteristic(ble::Peripheral& peripheral, ble::Characteristic& characteristic,
                                      const ble::BleResult& error) override;

  // ---- Connection management (KLBTDeviceConnection.cpp) ----
  static constexpr double kBluetoothTimerDelay = KLDeviceLink::kBluetoothTimerDelay;
  static constexpr double kBTTimerDelay = KLDeviceLink::kBTTimerDelay;
  static constexpr double kHandshakeDelay = KLDeviceLink::kHandshakeDelay;
  static constexpr double kDisconnectionDelay = KLDeviceLink::kDisconnectionDelay;
  // Reconnections after a link loss go on while _connectTryCount is below this.
  static constexpr std::int32_t kConnectTryLimit = KLDeviceLink::kConnectTryLimit;

  // Connects to a brailler found by the scanner; set klStateDelegate first.
  void connectAsKLCommWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral);
  // Says goodbye to the brailler ("NW OFF", "PC S2 OFF"), reports 2, drops the link 2 s later.
  void disconnectAsKLComm();
  void connectPC();
  // Scans by name with a central manager of this object's own, made by its central factory.
  void connectAsKLComm();
  void startBluetoothTimer() { link_.startBluetoothTimer(); }
  void stopBluetoothTimer() { link_.stopBluetoothTimer(); }
  void bluetoothTimeout() { link_.bluetoothTimeout(); }
  void startBTTimer() { link_.startBTTimer(); }
  void stopBTTimer() { link_.stopBTTimer(); }
  void btTimerElapsed() { link_.btTimerElapsed(); }
  const std::shared_ptr<ble::Peripheral>& deviceToConnectTo() const { return link_.deviceToConnectTo(); }
  const std::shared_ptr<ble::Service>& klService() const { return link_.klService(); }
  bool isDiscoveringServices() const { return link_.stage() == LinkStage::DiscoveringServices; }
  std::int32_t connectTryCount() const { return link_.connectTryCount(); }
  const std::shared_ptr<ble::CentralManager>& manager() const { return link_.manager(); }

  void centralManagerDidUpdateState(ble::CentralManager& central) override;
  void didDiscoverPeripheral(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral,
                             const ble::AdvertisementData& advertisement, int rssi) override;
  void didConnectPeripheral(ble::CentralManager& central,
                            const std::shared_ptr<ble::Peripheral>& peripheral) override;
  void didDisconnectPeripheral(ble::CentralManager& central,
                               const std::shared_ptr<ble::Peripheral>& peripheral,
                               const ble::BleResult& error) override;
  void didFailToConnectPeripheral(ble::CentralManager& central,
                                  const std::shared_ptr<ble::Peripheral>& peripheral,
                                  const ble::BleResult& error) override;
  void didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) override;
  void didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                            const ble::BleResult& error) override;
  void didUpdateNotificationStateForCharacteristic(ble::Peripheral& peripheral,
                                                   ble::Characteristic& characteristic,
                                                   const ble::BleResult& error) override;

private:
  // KLDeviceLink::Host
  std::weak_ptr<ble::PeripheralDelegate> linkPeripheralDelegate() override { return weak_from_this(); }
  std::weak_ptr<ble::CentralManagerDelegate> linkCentralDelegate() override { return weak_from_this(); }
  void linkReportState(std::int32_t state) override { reportState(state); }
  void linkStarting() override;
  void linkTrafficLost() override;
  void linkIdentificationLost() override;
  void linkHandshakeLost() override;
  void linkReady() override { connectPC(); }
  void linkConnecting() override { notifyObservers(&KLDeviceObserver::klDeviceConnecting); }
  void linkLost() override { notifyObservers(&KLDeviceObserver::klDeviceLinkLost); }

  // Tells every observer still alive, in the order they came.
  template <class... Args, class... Given>
  void notifyObservers(void (KLDeviceObserver::*event)(KLBTDevice&, Args...), Given&&... args) {
    // A copy: an observer may add or remove observers while it hears the event.
    const auto observers = observers_;
    for (const auto& weak : observers)
      if (auto o = weak.lock()) ((*o).*event)(*this, args...);
  }
  // 0 and 2 end the attempt (Idle), except the 2 of a goodbye, which leaves the link Disconnecting.
  void reportState(std::int32_t state);
  void reportStateOneIfPeripheralConnected();
  // Identification failed during the handshake: 0 once, flags and timers cleared, link dropped.
  void failIdentification();
  void reportUploadProgress();
  // The pending wait command ends without its answer: timer stopped, nothing handed on.
  void abandonCommand();
  // The pending command ends: timer stopped, nothing pending, its answer dropped.
  void endCommand();
  void emptyReceiveBuffer() { answer_.release(); }
  void beginWait(std::int32_t command, double quietTime);
  // The pending answer broke a limit: it ends now, and its waiting delegate learns of the failure.
  void failAnswer(std::string_view why);
  // The end of a file read: switches restored, then the text (or, without data, the failure).
  void finishFileRead(std::optional<std::vector<std::uint8_t>> data);
  void scheduleCommandTimer(double delay);
  void restartCommandTimer();
  // Nothing of the handshake's findings holds once the link is gone.
  void forgetLinkEncoding();

  std::shared_ptr<RunLoop> loop_;

  // Layers
  KLDeviceTransport transport_;
  KLDeviceFraming framing_;
  KLAnswerBuffer answer_;
  KLDeviceLink link_;

  // Delegates
  std::shared_ptr<KLDataDelegate> dataReceivedDelegate_;
  std::shared_ptr<KLDeviceStateDelegate> klStateDelegate_;
  std::shared_ptr<KLDownloadFileDelegate> klDownloadDelegate_;
  std::shared_ptr<KLUploadFileDelegate> klUploadDelegate_;
  std::vector<std::weak_ptr<KLDeviceObserver>> observers_;

  // The pending command
  std::int32_t currentCommand_ = CommandIdle;
  double commandTimerDelay_ = kCommandQuietTime;
  // Counts wait commands, so an answer's handler that starts the next one keeps its buffer.
  std::uint64_t waitGeneration_ = 0;
  // Scheduled firings of commandTimerElapsed: (sequence, loop id).
  std::vector<std::pair<std::uint64_t, TimerId>> commandTimers_;
  std::uint64_t commandTimerSeq_ = 0;
  double quietDeadline_ = 0.0;   // the pending answer ends when the loop's clock reaches this
  double overallDeadline_ = 0.0; // ... and fails when it reaches this first
  std::int32_t pcTypeByte_ = 0;
  std::int32_t downloadFileSize_ = 0;
  KLTransferPlan plan_;
  double writeInterval_ = 0.0075;
  double lastPacedAckAt_ = -1.0;
  // Listings asked for while a transfer runs: they wait for it, and run with the next listing.
  std::vector<std::function<void()>> deferredDirHandlers_;
  bool dirDeferred_ = false;
  void transferEnded();
  void startDeferredListing();
  std::vector<std::uint8_t> commandBytes(std::string_view command) const;

  // Encoding
  std::uint64_t stringEncoding_ = kEncodingASCII;

  // State
  KLDeviceState state_{};
  std::optional<std::string> klFirmwareVersion_;
  std::optional<std::string> klSerialNumber_;
  std::int32_t klModel_ = 0;
  std::uint8_t klDipSwitch_ = 255;
  std::int32_t connectionType_ = 0;
  bool advancedModeOn_ = false;
  bool embosserChannelOn_ = true;

  // Files
  std::vector<KLFileData> files_;
  std::function<void()> dirCommandHandler_;
  bool bRestoreAdvancedMode_ = false;
  bool bRestoreBackwardTranslation_ = false;
  std::vector<std::uint8_t> soundData_;
};

} // namespace klt
