#pragma once
// The brailler as the rest of the system sees it. One class split over several files by what it
// does: KLBTDevice.cpp (life cycle, delegates, the link's fields), KLBTDeviceChannel.cpp (framing,
// queueing, pacing, receiving, the command timer), KLBTDeviceEncoding.cpp (byte tables),
// KLBTDeviceState.cpp (identification and state), KLBTDeviceFiles.cpp (listing and transfers).
// KLBTDeviceConnection.cpp (opening and closing the link, the central-manager callbacks).

#include "device/KLDeviceDelegates.h"
#include "device/KLDeviceState.h"
#include "device/KLFileData.h"
#include "device/KLSendQueue.h"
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

class KLBTDevice : public ble::CentralManagerDelegate,
                   public ble::PeripheralDelegate,
                   public std::enable_shared_from_this<KLBTDevice> {
  struct Token {};

public:
  // Values of currentCommand.
  enum Command : std::int32_t {
    CommandIdle = 0,
    CommandPC = 1,
    CommandVER = 2,
    CommandVER1 = 3,
    CommandPCR = 4,
    CommandDIR = 5,
    CommandFREE = 6,
    CommandPR = 7,
    CommandFLASH = 8,
  };

  // Where the link and the brailler's identification stand. The stages follow each other as listed,
  // apart from Scanning (connecting by name) and the discovery stages a link may skip.
  enum class LinkStage {
    Idle,                       // no attempt: none asked for, or the last one ended (0 or 2 reported)
    Scanning,                   // connecting by name: waiting for the central's power-on, or scanning
    Connecting,                 // a connect request or a reconnection is out
    DiscoveringServices,        // linked: the brailler's service is asked for
    DiscoveringGenericAccess,   // linked by name: the generic access service is asked for
    DiscoveringAllServices,     // the brailler's service was not among those found: all asked for once
    DiscoveringCharacteristics, // the service found: its data characteristic is asked for
    Subscribing,                // the data characteristic found and subscribed: the handshake follows
    Handshake,                  // "PC S2 ON" sent, not answered yet
    Identifying,                // answered: state record, version and listing under way
    Connected,                  // identified
    Disconnecting,              // the goodbye sent and 2 reported: the link is cancelled shortly
  };
  static std::string_view linkStageName(LinkStage stage);

  // Centrals of the device's own, for connecting by name.
  using CentralFactory = std::function<std::shared_ptr<ble::CentralManager>()>;

  // Platform string-encoding values of stringEncoding.
  static constexpr std::uint64_t kEncodingASCII = 1;
  static constexpr std::uint64_t kEncodingWindows1252 = 12;
  static constexpr std::uint64_t kEncodingWindows1253 = 13;
  static constexpr std::uint64_t kEncodingWindows1250 = 15;
  static constexpr std::uint64_t kEncodingWindows1256 = 0x80000506;

  static constexpr double kCommandQuietTime = 2.0;
  static constexpr double kFileQuietTime = 26.0;
  // A wait command's answer fails when it is longer than these, or when it has not ended within
  // this many quiet times of the command.
  static constexpr std::size_t kFileAnswerLimit = 16u << 20;
  static constexpr std::size_t kAnswerLimit = 64u << 10;
  static constexpr double kOverallLimitFactor = 10.0;

  // Timers run on `loop`, or on the main loop when none is given.
  static std::shared_ptr<KLBTDevice> create(std::shared_ptr<RunLoop> loop = nullptr);
  KLBTDevice(Token, std::shared_ptr<RunLoop> loop);
  ~KLBTDevice() override;
  KLBTDevice(const KLBTDevice&) = delete;
  KLBTDevice& operator=(const KLBTDevice&) = delete;

  // ---- The link (its opening and closing belong to connection management) ----
  const std::shared_ptr<ble::Peripheral>& connected_peripheral() const { return connected_peripheral_; }
  const std::shared_ptr<ble::Characteristic>& cr_characteristic() const { return cr_characteristic_; }
  void setConnectedPeripheral(std::shared_ptr<ble::Peripheral> peripheral);
  void setCrCharacteristic(std::shared_ptr<ble::Characteristic> characteristic);
  // Uses an already connected and subscribed link: both fields, and this object as the
  // peripheral's delegate.
  void attachPeripheral(std::shared_ptr<ble::Peripheral> peripheral,
                        std::shared_ptr<ble::Characteristic> characteristic);
  // The central manager whose connection disconnectPeripheral cancels (the scanner's).
  void setCentralManager(std::shared_ptr<ble::CentralManager> central) { central_ = std::move(central); }
  const std::shared_ptr<ble::CentralManager>& centralManager() const { return central_; }
  // The scanner whose central opens the links to the braillers it found; it hands this object the
  // central's callbacks for its own link, so several device objects can share the central.
  void setScanner(std::shared_ptr<KLBluetoothManager> scanner) { scanner_ = std::move(scanner); }
  const std::shared_ptr<KLBluetoothManager>& scanner() const { return scanner_; }
  // Where connectAsKLComm gets its own central, given by whoever makes the device. Without one,
  // connecting by name logs an error and changes nothing.
  void setCentralFactory(CentralFactory factory) { centralFactory_ = std::move(factory); }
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
  const std::string& commandFormat() const { return commandFormat_; }
  void setCommandFormat(std::string format) { commandFormat_ = std::move(format); }
  std::int32_t currentCommand() const { return currentCommand_; }
  double commandTimerDelay() const { return commandTimerDelay_; }
  std::size_t sendBufferSize() const { return sendBuffer_.size(); }
  std::vector<std::uint8_t> sendBufferContents() const { return sendBuffer_.contents(); }
  const std::vector<std::uint8_t>& receiveBuffer() const { return receiveBuffer_; }
  std::int64_t uploadDataSize() const { return uploadDataSize_; }
  // Writes made to the link and not yet acknowledged.
  std::int32_t writesInFlight() const { return writesInFlight_; }
  std::int32_t downloadFileSize() const { return downloadFileSize_; }
  std::int32_t pcTypeByte() const { return pcTypeByte_; }

  // ---- Text encoding ----
  static std::vector<std::uint8_t> klOutDataFromString(std::string_view text, std::int32_t language);
  static std::string stringFromKlData(std::span<const std::uint8_t> bytes, std::int32_t language);
  // The same, mapping the bytes in place (a file read's buffer is not needed afterwards).
  static std::string stringFromKlData(std::vector<std::uint8_t>&& bytes, std::int32_t language);
  std::uint64_t stringEncoding() const { return stringEncoding_; }
  void setStringEncoding(std::uint64_t encoding) { stringEncoding_ = encoding; }
  // Text of bytes in the code page a stringEncoding value names (ASCII for 1 and unknown values).
  static std::string decodeWithStringEncoding(std::span<const std::uint8_t> bytes, std::uint64_t encoding);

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
  LinkStage linkStage() const { return stage_; }
  // The brailler has answered the handshake (Identifying or Connected).
  bool isConnectedAsKLComm() const {
    return stage_ == LinkStage::Identifying || stage_ == LinkStage::Connected;
  }
  void setIsConnectedAsKLComm(bool connected);
  // A handshake is under way and its end has not been reported (Handshake or Identifying).
  bool isConnectingAsKLComm() const {
    return stage_ == LinkStage::Handshake || stage_ == LinkStage::Identifying;
  }
  void setConnectingAsKLComm(bool connecting);
  bool advancedModeOn() const { return advancedModeOn_; }
  bool embosserChannelOn() const { return embosserChannelOn_; }

  std::int32_t forwardGrade() const { return state_.forward_grade(); }
  std::int32_t backwardGrade() const { return state_.backward_grade(); }
  void setForwardGrade(std::int32_t grade);
  void setBackwardGrade(std::int32_t grade);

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
  static bool isSafeFileName(std::string_view name);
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
  // Seconds from a write to its acknowledgement, measured on this link (a typical interval before).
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
  static constexpr double kBluetoothTimerDelay = 5.0;
  static constexpr double kBTTimerDelay = 10.0;
  static constexpr double kHandshakeDelay = 0.1;
  static constexpr double kDisconnectionDelay = 2.0;
  // Reconnections after a link loss go on while _connectTryCount is below this.
  static constexpr std::int32_t kConnectTryLimit = 201;

  // Connects to a brailler found by the scanner; set klStateDelegate first.
  void connectAsKLCommWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral);
  // Says goodbye to the brailler ("NW OFF", "PC S2 OFF"), reports 2, drops the link 2 s later.
  void disconnectAsKLComm();
  void connectPC();
  // Scans by name with a central manager of this object's own, made by its central factory.
  void connectAsKLComm();
  void startBluetoothTimer();
  void stopBluetoothTimer();
  void bluetoothTimeout();
  void startBTTimer();
  void stopBTTimer();
  void btTimerElapsed();
  const std::shared_ptr<ble::Peripheral>& deviceToConnectTo() const { return deviceToConnectTo_; }
  const std::shared_ptr<ble::Service>& klService() const { return klService_; }
  bool isDiscoveringServices() const { return stage_ == LinkStage::DiscoveringServices; }
  std::int32_t connectTryCount() const { return connectTryCount_; }
  const std::shared_ptr<ble::CentralManager>& manager() const { return manager_; }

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
  // Logs the change, in the log lines' style, naming the brailler.
  void setStage(LinkStage stage);
  // 0 and 2 end the attempt (Idle), except the 2 of a goodbye, which leaves the link Disconnecting.
  // Tells every observer still alive, in the order they came.
  template <class... Args, class... Given>
  void notifyObservers(void (KLDeviceObserver::*event)(KLBTDevice&, Args...), Given&&... args) {
    // A copy: an observer may add or remove observers while it hears the event.
    const auto observers = observers_;
    for (const auto& weak : observers)
      if (auto o = weak.lock()) ((*o).*event)(*this, args...);
  }
  void reportState(std::int32_t state);
  void reportStateOneIfPeripheralConnected();
  // Identification failed during the handshake: 0 once, flags and timers cleared, link dropped.
  void failIdentification();
  void reportUploadProgress();
  // The link is gone or replaced: its unacknowledged writes will never be, and an upload on it ended.
  void forgetWrites();
  // The same, and the queue behind them: it belongs to the link that is gone.
  void forgetTraffic();
  void emptyReceiveBuffer();
  // The pending wait command ends without its answer: timer stopped, nothing handed on.
  void abandonCommand();
  void beginWait(std::int32_t command, double quietTime);
  // The pending answer broke a limit: it ends now, and its waiting delegate learns of the failure.
  void failAnswer(std::string_view why);
  // The end of a file read: switches restored, then the text (or, without data, the failure).
  void finishFileRead(std::optional<std::vector<std::uint8_t>> data);
  void scheduleCommandTimer(double delay);
  void restartCommandTimer();

  std::shared_ptr<RunLoop> loop_;

  // Link
  std::shared_ptr<ble::Peripheral> connected_peripheral_;
  std::shared_ptr<ble::Characteristic> cr_characteristic_;
  std::shared_ptr<ble::CentralManager> central_;
  std::shared_ptr<KLBluetoothManager> scanner_;

  // Delegates
  std::shared_ptr<KLDataDelegate> dataReceivedDelegate_;
  std::shared_ptr<KLDeviceStateDelegate> klStateDelegate_;
  std::shared_ptr<KLDownloadFileDelegate> klDownloadDelegate_;
  std::shared_ptr<KLUploadFileDelegate> klUploadDelegate_;
  std::vector<std::weak_ptr<KLDeviceObserver>> observers_;

  // Channel
  std::string commandFormat_{"{{%@}}"};
  KLSendQueue sendBuffer_{4096};
  std::vector<std::uint8_t> receiveBuffer_;
  std::vector<std::uint8_t> chunk_; // the write being made, reused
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
  std::int64_t uploadDataSize_ = 0;
  std::int32_t writesInFlight_ = 0;
  bool uploadWriteFailed_ = false; // a write refused while an upload runs: it is not reported as done
  std::int32_t downloadFileSize_ = 0;
  std::uint64_t handedBytes_ = 0; // every byte given to sendData, written or queued
  KLTransferPlan plan_;
  double writeInterval_ = 0.0075;
  double lastWriteAt_ = -1.0;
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
  LinkStage stage_ = LinkStage::Idle;
  bool advancedModeOn_ = false;
  bool embosserChannelOn_ = true;

  // Files
  std::vector<KLFileData> files_;
  std::function<void()> dirCommandHandler_;
  bool bRestoreAdvancedMode_ = false;
  bool bRestoreBackwardTranslation_ = false;
  std::vector<std::uint8_t> soundData_;

  // Connection management (KLBTDeviceConnection.cpp)
  void reconnect(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral);
  bool isLinkPeripheral(const ble::Peripheral& peripheral) const;
  // 0 or 2 was reported (Idle, Disconnecting): a loss or a late answer now ends nothing more.
  bool attemptEnded() const;
  std::shared_ptr<ble::Peripheral> deviceToConnectTo_;
  std::shared_ptr<ble::Service> klService_;
  std::shared_ptr<ble::CentralManager> manager_; // connectAsKLComm's own, from centralFactory_
  CentralFactory centralFactory_;
  std::int32_t connectTryCount_ = 0;
};

} // namespace klt
