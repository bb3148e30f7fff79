"""A private dbus-daemon for the stand-ins of desktop and system services (python3-dbusmock)."""

import shutil
import subprocess
import time


def usable():
    """True when dbus-daemon and the Python D-Bus modules are there."""
    if not shutil.which('dbus-daemon'):
        return False
    try:
        import dbus  # noqa: F401
        import dbusmock  # noqa: F401
    except ImportError:
        return False
    return True


def start_bus(conf):
    """Starts dbus-daemon with the configuration file `conf`; the process and its address."""
    bus = subprocess.Popen(['dbus-daemon', '--config-file=' + conf, '--nofork', '--print-address=1'],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError('dbus-daemon printed no address')
    return bus, address


def wait_for_name(bus, name, seconds=10):
    """Waits until `name` has an owner on the connected `bus`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if bus.name_has_owner(name):
            return
        time.sleep(0.05)
    raise RuntimeError(name + ' did not appear on the bus')
