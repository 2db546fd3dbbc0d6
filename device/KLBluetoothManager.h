#pragma once
// The scanner: finds the braillers in range for the device picker. It scans for the brailler's
// service, connects briefly to each new brailler, reads its device-information text (serial
// number, air name), cancels the connection and lists a KLBTPeripheral for it. It owns the one
// central manager of the process, which every device object borrows for its link: the central has
// one delegate, the scanner, which hands each link's callbacks to the device that opened it.

#include "device/KLBTPeripheral.h"
#include "platform/ble/Central.h"
#include "platform/runloop/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

class KLBTDevice;

// The brailler's identifiers on the air.
namespace identifiers {
inline constexpr std::string_view kDeviceService = "1e45e5bb-96e5-4e33-b85c-bdb98386a703";
inline constexpr std::string_view kDataCharacteristic = "534945e7-bf79-427b-944a-31b9e444665d";
inline constexpr std::string_view kDeviceInformation = "fa3e6100-2f2e-11e3-aa6e-0800200c9a66";
inline constexpr std::string_view kGapDeviceInformation = "4e8b39af-c291-4d43-ad56-0164a75e890f";
inline constexpr std::string_view kGapService = "0x1800";
} // namespace identifiers

class KLBluetoothManagerDelegate {
public:
  virtual ~KLBluetoothManagerDelegate() = default;
  virtual void newDeviceFound(const std::shared_ptr<KLBTPeripheral>& device) {}
};

class KLBluetoothManager : public ble::CentralManagerDelegate,
                           public ble::PeripheralDelegate,
                           public std::enable_shared_from_this<KLBluetoothManager> {
  struct Token {};

public:
  static constexpr double kExaminationDelay = 0.5;

  // Where centrals come from: the application installs the Qt or the simulated radio's, tests a
  // simulated one. Without a factory there is no central and Bluetooth is not supported.
  using CentralFactory = std::function<std::shared_ptr<ble::CentralManager>()>;
  static void setCentralFactory(CentralFactory factory);
  // A new central from the factory; the application also hands it to the device objects, which
  // connect by name with centrals of their own.
  static std::shared_ptr<ble::CentralManager> makeCentral();

  // Asked at each scan start while set: a central to use from then on (an adapter found since
  // launch), or none to keep the current one. Cleared once it gave one.
  using CentralLookAgain = std::function<std::shared_ptr<ble::CentralManager>()>;
  static void setCentralLookAgain(CentralLookAgain lookAgain);

  // The shared instance, made at first use with a central from the factory and the main loop.
  static std::shared_ptr<KLBluetoothManager> defaultManager();
  // Forgets the shared instance, so the next defaultManager makes a new one (tests).
  static void resetDefaultManager();

  KLBluetoothManager(Token, std::shared_ptr<ble::CentralManager> central, std::shared_ptr<RunLoop> loop);
  ~KLBluetoothManager() override;
  KLBluetoothManager(const KLBluetoothManager&) = delete;
  KLBluetoothManager& operator=(const KLBluetoothManager&) = delete;

  void startDeviceScan();
  void stopDeviceScan();
  void clearDevices();
  bool isBluetoothSupported() const;
  // Why Bluetooth cannot be used (no adapter, or its service not running); None when it can, or
  // when it is only powered off. The status screen shows it.
  ble::Unavailability unavailability() const;

  const std::vector<std::shared_ptr<KLBTPeripheral>>& devices() const { return klBtPeripherals_; }
  const std::shared_ptr<ble::CentralManager>& centralManager() const { return manager_; }
  std::shared_ptr<KLBluetoothManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KLBluetoothManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  void connectPeripheral(const std::shared_ptr<ble::Peripheral>& peripheral);
  // Discovers every service of the peripheral when it is connected.
  void discoverServices(const std::shared_ptr<ble::Peripheral>& peripheral);
  // The central's callbacks for this peripheral go to `owner` from now on (a device object's link),
  // and the scanner never examines it; an owner attaches one link at a time.
  void attachLink(const std::string& identifier, std::weak_ptr<ble::CentralManagerDelegate> owner);
  void detachLink(const ble::CentralManagerDelegate& owner);
  std::shared_ptr<ble::CentralManagerDelegate> linkOwner(const std::string& identifier) const;

  // KLBTDeviceDelegate's serialRead.
  void klBtDevice(KLBTDevice& device, const std::string& serialNumber);

  // ---- Central manager callbacks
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

  // ---- Peripheral callbacks of an examination
  void didDiscoverServices(ble::Peripheral& peripheral, const ble::BleResult& error) override;
  void didDiscoverCharacteristicsForService(ble::Peripheral& peripheral, ble::Service& service,
                                            const ble::BleResult& error) override;
  void didUpdateValueForCharacteristic(ble::Peripheral& peripheral, ble::Characteristic& characteristic,
                                       const ble::BleResult& error) override;

private:
  // One peripheral being examined, with the services found on it (never another's).
  struct Examination {
    std::shared_ptr<ble::Peripheral> peripheral;
    std::shared_ptr<ble::Service> deviceService;
    std::shared_ptr<ble::Service> gapService;
  };

  void internalStartScan();
  Examination* examinationOf(const ble::Peripheral& peripheral);
  bool isSeen(const std::string& identifier) const;
  // Cancels the examination's connection and, when list is set, lists the brailler.
  void endExamination(const std::string& identifier, bool list, std::optional<std::string> serialNumber,
                      std::optional<std::string> airName);
  static std::string connectTimerName(const std::string& identifier);

  std::shared_ptr<ble::CentralManager> manager_;
  std::shared_ptr<RunLoop> loop_;
  bool initScanAfterPowerOn_ = false;
  // A scan was started and not stopped: a lost peripheral restarts it only then.
  bool scanning_ = false;
  std::vector<std::shared_ptr<ble::Peripheral>> peripherals_;
  std::vector<std::shared_ptr<KLBTPeripheral>> klBtPeripherals_;
  std::map<std::string, Examination> examinations_; // by peripheral identifier
  // The names braillers advertised in this scan, by identifier: the air name of one whose device
  // information cannot be read (BlueZ keeps the generic access service to itself).
  std::map<std::string, std::string> advertisedNames_;
  std::map<std::string, std::weak_ptr<ble::CentralManagerDelegate>> links_; // by peripheral identifier
  ble::Uuid klBtDeviceServiceUUID_;
  ble::Uuid klBtGAPServiceUUID_;
  std::weak_ptr<KLBluetoothManagerDelegate> delegate_;
  ble::CentralState lastCentralState_ = ble::CentralState::Unknown;
};

} // namespace klt
