#pragma once
// The top layer of the device: the Bluetooth LE link to one brailler and its stages. Opening it
// (connect, service and characteristic discovery, subscription), watching each step with the
// Bluetooth timer, reconnecting when it drops during set-up, scanning by name, and closing it.
// What a stage change means for the traffic and the identification is the host's (KLBTDevice).

#include "platform/ble/Central.h"
#include "platform/runloop/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace klt {

class KLBluetoothManager;
class KLDeviceTransport;

// Where the link and the brailler's identification stand. The stages follow each other as listed,
// apart from Scanning (connecting by name) and the discovery stages a link may skip.
enum class KLLinkStage {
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

class KLDeviceLink {
public:
  // What the link asks of the device above it.
  class Host {
  public:
    virtual ~Host() = default;
    // The delegate the link's peripheral and centrals report to (the device itself).
    virtual std::weak_ptr<ble::PeripheralDelegate> linkPeripheralDelegate() = 0;
    virtual std::weak_ptr<ble::CentralManagerDelegate> linkCentralDelegate() = 0;
    // 0 failed or lost, 1 identified, 2 disconnected.
    virtual void linkReportState(std::int32_t state) = 0;
    // A new link begins: no old transfer, answer or identification carries over.
    virtual void linkStarting() = 0;
    // The open link is gone: its traffic and any pending answer with it.
    virtual void linkTrafficLost() = 0;
    // The link is gone: what the handshake learnt of its framing and encoding no longer holds.
    virtual void linkIdentificationLost() = 0;
    // The link lost during the handshake: the pending command ends unanswered.
    virtual void linkHandshakeLost() = 0;
    // Subscribed: the handshake may start.
    virtual void linkReady() = 0;
    virtual void linkConnecting() = 0;
    virtual void linkLost() = 0;
  };

  using CentralFactory = std::function<std::shared_ptr<ble::CentralManager>()>;

  static constexpr double kBluetoothTimerDelay = 5.0;
  static constexpr double kBTTimerDelay = 10.0;
  static constexpr double kHandshakeDelay = 0.1;
  static constexpr double kDisconnectionDelay = 2.0;
  // Reconnections after a link loss go on while the try count is below this.
  static constexpr std::int32_t kConnectTryLimit = 201;

  KLDeviceLink(std::shared_ptr<RunLoop> loop, Host& host, KLDeviceTransport& transport);
  ~KLDeviceLink();
  KLDeviceLink(const KLDeviceLink&) = delete;
  KLDeviceLink& operator=(const KLDeviceLink&) = delete;

  static std::string_view stageName(KLLinkStage stage);
  KLLinkStage stage() const { return stage_; }
  // Logs the change, in the log lines' style, naming the brailler.
  void setStage(KLLinkStage stage);
  bool isConnectedAsKLComm() const {
    return stage_ == KLLinkStage::Identifying || stage_ == KLLinkStage::Connected;
  }
  bool isConnectingAsKLComm() const {
    return stage_ == KLLinkStage::Handshake || stage_ == KLLinkStage::Identifying;
  }
  void setIsConnectedAsKLComm(bool connected);
  void setConnectingAsKLComm(bool connecting);
  // 0 or 2 was reported (Idle, Disconnecting): a loss or a late answer now ends nothing more.
  bool attemptEnded() const;

  void setCentralManager(std::shared_ptr<ble::CentralManager> central) { central_ = std::move(central); }
  const std::shared_ptr<ble::CentralManager>& centralManager() const { return central_; }
  void setScanner(std::shared_ptr<KLBluetoothManager> scanner) { scanner_ = std::move(scanner); }
  const std::shared_ptr<KLBluetoothManager>& scanner() const { return scanner_; }
  void setCentralFactory(CentralFactory factory) { centralFactory_ = std::move(factory); }
  const std::shared_ptr<ble::Peripheral>& deviceToConnectTo() const { return deviceToConnectTo_; }
  const std::shared_ptr<ble::Service>& klService() const { return klService_; }
  std::int32_t connectTryCount() const { return connectTryCount_; }
  const std::shared_ptr<ble::CentralManager>& manager() const { return manager_; }

  void connectWithPeripheral(std::shared_ptr<ble::Peripheral> peripheral);
  // Scans by name with a central of the link's own, made by its central factory. False when the
  // link is up already and only the handshake is to be made again.
  bool connectByName();
  // Cancels the peripheral's connection.
  void disconnectPeripheral();
  // The goodbye was sent (the stage is Disconnecting): the link is dropped after the disconnection
  // delay.
  void disconnectSoon();

  void startBluetoothTimer();
  void stopBluetoothTimer();
  void bluetoothTimeout();
  void startBTTimer();
  void stopBTTimer();
  void btTimerElapsed();
  void cancelHandshakeStart();

  void centralManagerDidUpdateState(ble::CentralManager& central);
  void didDiscoverPeripheral(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral,
                             const ble::AdvertisementData& advertisement);
  void didConnectPeripheral(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral);
  void didDisconnectPeripheral(ble::CentralManager& central,
                               const std::shared_ptr<ble::Peripheral>& peripheral,
                               const ble::BleResult& error);
  void didFailToConnectPeripheral(const std::shared_ptr<ble::Peripheral>& peripheral,
                                  const ble::BleResult& error);
  void didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error);
  void didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                            const ble::BleResult& error);
  void didUpdateNotificationStateForCharacteristic(const ble::BleResult& error);

private:
  void reconnect(ble::CentralManager& central, const std::shared_ptr<ble::Peripheral>& peripheral);
  bool isLinkPeripheral(const ble::Peripheral& peripheral) const;
  // A discovery step of this attempt answered: false when the answer is another's or late, or a
  // failure (dropped and reported).
  bool discoveryAnswered(const ble::Peripheral& peripheral, const ble::BleResult& error);
  void scanByName();
  template <class F> void schedule(double delay, std::string_view name, F&& step);

  std::shared_ptr<RunLoop> loop_;
  Host& host_;
  KLDeviceTransport& transport_;
  KLLinkStage stage_ = KLLinkStage::Idle;
  std::shared_ptr<ble::CentralManager> central_;
  std::shared_ptr<KLBluetoothManager> scanner_;
  std::shared_ptr<ble::Peripheral> deviceToConnectTo_;
  std::shared_ptr<ble::Service> klService_;
  std::shared_ptr<ble::CentralManager> manager_; // connectByName's own, from centralFactory_
  CentralFactory centralFactory_;
  std::int32_t connectTryCount_ = 0;
};

} // namespace klt
