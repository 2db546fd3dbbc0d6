#!/usr/bin/python3
"""Plays a brailler on a mocked org.bluez (python3-dbusmock's bluez5 template) on the system bus that
DBUS_SYSTEM_BUS_ADDRESS names. Subcommands: ping, setup, more COUNT (braillers 2..COUNT
beside the first), notify TEXT, drop, sighting RSSI, writes [N], fail-writes 1|0, forget, remembered."""

import sys

import dbus

BUS = 'org.bluez'
MOCK = 'org.freedesktop.DBus.Mock'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'

ADDRESS = 'AA:BB:CC:DD:EE:01'
DEVICE = '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01'
SERVICE = DEVICE + '/service0010'
DATA = SERVICE + '/char0011'
CCCD = DATA + '/desc0013'
INFO = SERVICE + '/char0014'

BRAILLER_SERVICE = '1e45e5bb-96e5-4e33-b85c-bdb98386a703'
DATA_UUID = '534945e7-bf79-427b-944a-31b9e444665d'
INFO_UUID = 'fa3e6100-2f2e-11e3-aa6e-0800200c9a66'
CCCD_UUID = '00002902-0000-1000-8000-00805f9b34fb'

bus = dbus.SystemBus()


def mock(path):
    return dbus.Interface(bus.get_object(BUS, path), MOCK)


def value(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature='y')


def ping():
    dbus.Interface(bus.get_object(BUS, '/'), 'org.freedesktop.DBus.ObjectManager').GetManagedObjects()


def brailler_paths(n):
    """Address, device, service, data, descriptor and information paths of brailler n (1 is the first)."""
    address = ADDRESS if n == 1 else 'AA:BB:CC:DD:EF:%02X' % n
    device = '/org/bluez/hci0/dev_' + address.replace(':', '_')
    service = device + '/service0010'
    data = service + '/char0011'
    return address, device, service, data, data + '/desc0013', service + '/char0014'


def setup():
    bluez = dbus.Interface(bus.get_object(BUS, '/'), 'org.bluez.Mock')
    bluez.AddAdapter('hci0', 'test host')
    add_brailler(1, 'Brailler')


def more(count):
    # Braillers 2..count beside the first, each with its own GATT objects.
    for n in range(2, int(count) + 1):
        add_brailler(n, 'Brailler %d' % n)


def add_brailler(n, name):
    address, device, service, data, cccd, info = brailler_paths(n)
    bluez = dbus.Interface(bus.get_object(BUS, '/'), 'org.bluez.Mock')
    bluez.AddDevice('hci0', address, name)
    dev = mock(device)
    dev.UpdateProperties(DEVICE_IFACE, {
        'UUIDs': dbus.Array([BRAILLER_SERVICE], signature='s'),
        'AddressType': dbus.String('random'),
    })
    # As BlueZ does, services are resolved once connected, and both go when the link does.
    dev.AddMethod(DEVICE_IFACE, 'Connect', '', '',
                  "self.connected = True\n"
                  "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True),"
                  " 'ServicesResolved': dbus.Boolean(True)})")
    dev.AddMethod(DEVICE_IFACE, 'Disconnect', '', '',
                  "self.connected = False\n"
                  "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False),"
                  " 'ServicesResolved': dbus.Boolean(False)})")
    root = mock('/')
    root.AddObject(service, SERVICE_IFACE, {
        'UUID': dbus.String(BRAILLER_SERVICE),
        'Primary': dbus.Boolean(True),
        'Device': dbus.ObjectPath(device),
        'Includes': dbus.Array([], signature='o'),
        'Handle': dbus.UInt16(0x10),
    }, [])
    char_methods = [
        ('ReadValue', 'a{sv}', 'ay', "ret = self.Get('org.bluez.GattCharacteristic1', 'Value')"),
        ('WriteValue', 'aya{sv}', '',
         "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Value': dbus.Array(args[0], signature='y')})"),
        ('StartNotify', '', '', "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Notifying': dbus.Boolean(True)})"),
        ('StopNotify', '', '', "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Notifying': dbus.Boolean(False)})"),
    ]
    root.AddObject(data, CHAR_IFACE, {
        'UUID': dbus.String(DATA_UUID),
        'Service': dbus.ObjectPath(service),
        'Value': value(b''),
        'Notifying': dbus.Boolean(False),
        'Flags': dbus.Array(['write', 'notify'], signature='s'),
        'Handle': dbus.UInt16(0x11),
    }, char_methods)
    root.AddObject(cccd, DESC_IFACE, {
        'UUID': dbus.String(CCCD_UUID),
        'Characteristic': dbus.ObjectPath(data),
        'Value': value(b'\x00\x00'),
        'Flags': dbus.Array(['read', 'write'], signature='s'),
        'Handle': dbus.UInt16(0x13),
    }, [
        ('ReadValue', 'a{sv}', 'ay', "ret = self.Get('org.bluez.GattDescriptor1', 'Value')"),
        ('WriteValue', 'aya{sv}', '', ''),
    ])
    add_info(n)


CHAR_METHODS = [
    ('ReadValue', 'a{sv}', 'ay', "ret = self.Get('org.bluez.GattCharacteristic1', 'Value')"),
]


def add_info(n=1):
    n = int(n)
    _, _, service, _, _, info = brailler_paths(n)
    mock('/').AddObject(info, CHAR_IFACE, {
        'UUID': dbus.String(INFO_UUID),
        'Service': dbus.ObjectPath(service),
        'Value': value(b'SERIAL,AirName' if n == 1 else ('SERIAL%d,AirName%d' % (n, n)).encode()),
        'Notifying': dbus.Boolean(False),
        'Flags': dbus.Array(['read'], signature='s'),
        'Handle': dbus.UInt16(0x14),
    }, CHAR_METHODS)


def info_in_gap_only():
    # A brailler whose information lies only in the generic access service, which BlueZ keeps to
    # itself: a client sees no information characteristic at all.
    mock('/').RemoveObject(INFO)


def notify(text):
    # A notification reaches the central as a change of the characteristic's Value.
    mock(DATA).EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                          [CHAR_IFACE, {'Value': value(text.encode())}, dbus.Array([], signature='s')])


def drop():
    dev = mock(DEVICE)
    dev.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(False), 'ServicesResolved': dbus.Boolean(False)})


def sighting(rssi):
    mock(DEVICE).UpdateProperties(DEVICE_IFACE, {'RSSI': dbus.Int16(int(rssi))})


def fail_writes(on):
    code = ("raise dbus.exceptions.DBusException('Write failed', name='org.bluez.Error.Failed')" if on == '1' else
            "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Value': dbus.Array(args[0], signature='y')})")
    mock(DATA).AddMethod(CHAR_IFACE, 'WriteValue', 'aya{sv}', '', code)


def forget():
    dbus.Interface(bus.get_object(BUS, '/org/bluez/hci0'), 'org.bluez.Adapter1').RemoveDevice(DEVICE)


def remembered():
    # A device BlueZ remembers from earlier but does not see now: no RSSI.
    path = '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02'
    props = {
        'Address': dbus.String('AA:BB:CC:DD:EE:02'),
        'AddressType': dbus.String('random'),
        'Name': dbus.String('Remembered'),
        'Alias': dbus.String('Remembered'),
        'UUIDs': dbus.Array([BRAILLER_SERVICE], signature='s'),
        'Paired': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'Trusted': dbus.Boolean(False),
        'Blocked': dbus.Boolean(False),
        'Adapter': dbus.ObjectPath('/org/bluez/hci0'),
        'ServicesResolved': dbus.Boolean(False),
    }
    # Listed by GetManagedObjects when a scan starts.
    mock('/').AddObject(path, DEVICE_IFACE, props, [])


def writes(n='1'):
    for _, args in mock(brailler_paths(int(n))[3]).GetMethodCalls('WriteValue'):
        print(bytes(args[0]).decode())


if __name__ == '__main__':
    command, rest = sys.argv[1], sys.argv[2:]
    {'ping': ping, 'setup': setup, 'more': more, 'notify': notify, 'drop': drop, 'sighting': sighting, 'writes': writes,
     'fail-writes': fail_writes, 'forget': forget, 'remembered': remembered,
     'info-in-gap-only': info_in_gap_only, 'add-info': add_info}[command](*rest)
