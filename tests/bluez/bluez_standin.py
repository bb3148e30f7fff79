#!/usr/bin/python3
"""A BlueZ stand-in on a private bus, for running a program against "the system's Bluetooth".

Starts dbus-daemon with our own configuration, python3-dbusmock's bluez5 template on it, one
adapter, the headband with its GATT service (fff0: fff1 write-without-response, fff6 notify with
its 0x2902 descriptor) and a few decoys, then the packet feeder writing fff6 notifications; then
runs the given command with DBUS_SYSTEM_BUS_ADDRESS pointing at the bus and tears everything
down. The command's exit status is the script's.

    bluez_standin.py --feeder PATH -- COMMAND [ARGS...]
    bluez_standin.py --check        exit 0 when dbus-daemon and dbusmock are usable, else 77
"""

import argparse
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from private_bus import start_bus, usable, wait_for_name  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ADAPTER = 'hci0'
ADAPTER_PATH = '/org/bluez/' + ADAPTER
HEADBAND_ADDRESS = 'C4:7F:51:1A:2B:3C'
HEADBAND_NAME = 'MoraventS20-1A2B'
# Each decoy misses the listing for one reason: letter case, a shorter name, another product,
# no name at all.
DECOYS = [
    ('D0:11:22:33:44:55', 'moraventS20-77AA'),
    ('D0:11:22:33:44:56', 'MoraventS2-0001'),
    ('D0:11:22:33:44:57', 'Mi Smart Band 7'),
    ('D0:11:22:33:44:58', ''),
]
# What the stack reports as negotiated; deliberately not the 185 the app asks for.
NEGOTIATED_MTU = 247

BLUEZ = 'org.bluez'
MOCK_IFACE = 'org.freedesktop.DBus.Mock'
OM_IFACE = 'org.freedesktop.DBus.ObjectManager'
PROPS = 'org.freedesktop.DBus.Properties'


def device_path(address):
    return ADAPTER_PATH + '/dev_' + address.replace(':', '_').upper()


HEADBAND_PATH = device_path(HEADBAND_ADDRESS)
SERVICE_PATH = HEADBAND_PATH + '/service0010'
WRITE_PATH = SERVICE_PATH + '/char0011'
NOTIFY_PATH = SERVICE_PATH + '/char0013'
CCCD_PATH = NOTIFY_PATH + '/desc0015'


def uuid16(short):
    return '0000' + short + '-0000-1000-8000-00805f9b34fb'


# Device1.Connect of the template only sets Connected; a real stack also resolves the services.
CONNECT_CODE = '''
if self.connected:
    raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
self.connected = True
self.props['org.bluez.Device1']['Connected'] = dbus.Boolean(True, variant_level=1)
self.props['org.bluez.Device1']['ServicesResolved'] = dbus.Boolean(True, variant_level=1)
self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', [
    'org.bluez.Device1',
    {'Connected': dbus.Boolean(True, variant_level=1),
     'ServicesResolved': dbus.Boolean(True, variant_level=1)},
    []])
'''

DISCONNECT_CODE = '''
if not self.connected:
    raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
self.connected = False
self.props['org.bluez.Device1']['Connected'] = dbus.Boolean(False, variant_level=1)
self.props['org.bluez.Device1']['ServicesResolved'] = dbus.Boolean(False, variant_level=1)
self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', [
    'org.bluez.Device1',
    {'Connected': dbus.Boolean(False, variant_level=1),
     'ServicesResolved': dbus.Boolean(False, variant_level=1)},
    []])
'''


def notify_code(on):
    value = 'True' if on else 'False'
    return f'''
self.props['org.bluez.GattCharacteristic1']['Notifying'] = dbus.Boolean({value}, variant_level=1)
self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{{sv}}as', [
    'org.bluez.GattCharacteristic1', {{'Notifying': dbus.Boolean({value}, variant_level=1)}}, []])
'''


def populate(bus):
    import dbus
    root = bus.get_object(BLUEZ, '/')
    mock = dbus.Interface(root, 'org.bluez.Mock')
    mock.AddAdapter(ADAPTER, 'kzc-test')

    def add_device(address, name, rssi, manufacturer):
        # A device without a name shows its address (with dashes) as its alias, as BlueZ does.
        path = mock.AddDevice(ADAPTER, address, name or address.replace(':', '-'))
        dev = bus.get_object(BLUEZ, path)
        props = dbus.Interface(dev, PROPS)
        props.Set('org.bluez.Device1', 'RSSI', dbus.Int16(rssi))
        if manufacturer is not None:
            props.Set('org.bluez.Device1', 'ManufacturerData', dbus.Dictionary(
                {dbus.UInt16(manufacturer[0]): dbus.Array(manufacturer[1], signature='y', variant_level=1)},
                signature='qv'))
        return path, dev

    path, headband = add_device(HEADBAND_ADDRESS, HEADBAND_NAME, -58, (0x0a1b, [0x53, 0x32, 0x30]))
    control = dbus.Interface(headband, MOCK_IFACE)
    control.AddMethod('org.bluez.Device1', 'Connect', '', '', CONNECT_CODE)
    control.AddMethod('org.bluez.Device1', 'Disconnect', '', '', DISCONNECT_CODE)
    for address, name in DECOYS:
        add_device(address, name, -71, (0x004c, [0x02, 0x15]))

    objects = [
        (SERVICE_PATH, 'org.bluez.GattService1', {
            'UUID': dbus.String(uuid16('fff0'), variant_level=1),
            'Device': dbus.ObjectPath(path, variant_level=1),
            'Primary': dbus.Boolean(True, variant_level=1),
            'Includes': dbus.Array([], signature='o', variant_level=1),
        }, []),
        (WRITE_PATH, 'org.bluez.GattCharacteristic1', {
            'UUID': dbus.String(uuid16('fff1'), variant_level=1),
            'Service': dbus.ObjectPath(SERVICE_PATH, variant_level=1),
            'Value': dbus.Array([], signature='y', variant_level=1),
            'Flags': dbus.Array(['write-without-response'], signature='s', variant_level=1),
            'MTU': dbus.UInt16(NEGOTIATED_MTU, variant_level=1),
        }, [
            ('WriteValue', 'aya{sv}', '', ''),
            ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([], signature="y")'),
        ]),
        (NOTIFY_PATH, 'org.bluez.GattCharacteristic1', {
            'UUID': dbus.String(uuid16('fff6'), variant_level=1),
            'Service': dbus.ObjectPath(SERVICE_PATH, variant_level=1),
            'Value': dbus.Array([], signature='y', variant_level=1),
            'Notifying': dbus.Boolean(False, variant_level=1),
            'Flags': dbus.Array(['notify'], signature='s', variant_level=1),
            'MTU': dbus.UInt16(NEGOTIATED_MTU, variant_level=1),
        }, [
            ('StartNotify', '', '', notify_code(True)),
            ('StopNotify', '', '', notify_code(False)),
            ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([], signature="y")'),
        ]),
        (CCCD_PATH, 'org.bluez.GattDescriptor1', {
            'UUID': dbus.String(uuid16('2902'), variant_level=1),
            'Characteristic': dbus.ObjectPath(NOTIFY_PATH, variant_level=1),
            'Value': dbus.Array([], signature='y', variant_level=1),
        }, [
            ('WriteValue', 'aya{sv}', '', ''),
            ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([0, 0], signature="y")'),
        ]),
    ]
    root_mock = dbus.Interface(root, MOCK_IFACE)
    for obj_path, iface, props, methods in objects:
        root_mock.AddObject(obj_path, iface, props, methods)
        root_mock.EmitSignal(OM_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                             [dbus.ObjectPath(obj_path), {iface: props}])


def stop(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--check', action='store_true')
    parser.add_argument('--feeder')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.check:
        return 0 if usable() else 77
    if not usable():
        print('bluez stand-in: dbus-daemon or python3-dbusmock missing; skipped')
        return 77
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        parser.error('no command to run')

    bus_process = mock = feeder = None
    try:
        bus_process, address = start_bus(os.path.join(HERE, 'private_bus.conf'))
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template', 'bluez5'],
                                env=env, stdout=subprocess.DEVNULL)
        import dbus
        bus = dbus.bus.BusConnection(address)
        wait_for_name(bus, BLUEZ)
        populate(bus)
        if args.feeder:
            feeder = subprocess.Popen([args.feeder, '--path', NOTIFY_PATH], env=env)
        env.update({
            # Qt takes the D-Bus LE road only for a BlueZ it knows to be recent enough; the
            # stand-in has no bluetoothd whose version it could read.
            'BLUETOOTH_FORCE_DBUS_LE_VERSION': '5.66',
            'KZC_MOCK_DEVICE_PATH': HEADBAND_PATH,
            'KZC_MOCK_WRITE_PATH': WRITE_PATH,
            'KZC_MOCK_NOTIFY_PATH': NOTIFY_PATH,
            'KZC_MOCK_MTU': str(NEGOTIATED_MTU),
        })
        return subprocess.call(command, env=env)
    finally:
        stop(feeder)
        stop(mock)
        stop(bus_process)


if __name__ == '__main__':
    sys.exit(main())
