#!/usr/bin/python3
"""The desktop's session and system buses as private stand-ins, for running a program against
"the desktop's screensaver and logind".

Starts two dbus-daemons with the given configuration, python3-dbusmock's logind template on the
one that stands in for the system bus, and a screensaver (org.freedesktop.ScreenSaver with
Inhibit, UnInhibit and a Held query listing the cookies held) on the session one; then runs the
command with DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS pointing at them and tears
everything down. The command's exit status is the script's.

    desktop_bus_standin.py --bus-config FILE -- COMMAND [ARGS...]
    desktop_bus_standin.py --check        exit 0 when dbus-daemon and dbusmock are usable, else 77
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from private_bus import start_bus, usable, wait_for_name  # noqa: E402

SCREENSAVER = 'org.freedesktop.ScreenSaver'
SCREENSAVER_PATH = '/org/freedesktop/ScreenSaver'
LOGIND = 'org.freedesktop.login1'
MOCK_IFACE = 'org.freedesktop.DBus.Mock'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--check', action='store_true')
    parser.add_argument('--bus-config')
    parser.add_argument('command', nargs='*')
    args = parser.parse_args()
    if args.check:
        return 0 if usable() else 77
    if not usable():
        print('dbus-daemon or python3-dbusmock missing: skipped', file=sys.stderr)
        return 77
    import dbus

    children = []
    try:
        session, session_address = start_bus(args.bus_config)
        children.append(session)
        system, system_address = start_bus(args.bus_config)
        children.append(system)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_address, DBUS_SYSTEM_BUS_ADDRESS=system_address)

        logind = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template', 'logind'],
                                  env=env, stdout=subprocess.DEVNULL)
        children.append(logind)
        saver = subprocess.Popen([sys.executable, '-m', 'dbusmock', SCREENSAVER, SCREENSAVER_PATH, SCREENSAVER],
                                 env=env, stdout=subprocess.DEVNULL)
        children.append(saver)

        system_bus = dbus.bus.BusConnection(system_address)
        session_bus = dbus.bus.BusConnection(session_address)
        wait_for_name(system_bus, LOGIND)
        wait_for_name(session_bus, SCREENSAVER)
        mock = dbus.Interface(session_bus.get_object(SCREENSAVER, SCREENSAVER_PATH), MOCK_IFACE)
        mock.AddMethods(SCREENSAVER, [
            ('Inhibit', 'ss', 'u',
             'self.cookie = getattr(self, "cookie", 0) + 1\n'
             'self.held = getattr(self, "held", []) + [self.cookie]\n'
             'ret = self.cookie'),
            ('UnInhibit', 'u', '',
             'self.held = getattr(self, "held", [])\n'
             'if args[0] in self.held:\n'
             '    self.held.remove(args[0])'),
            ('Held', '', 'au', 'ret = getattr(self, "held", [])'),
        ])
        return subprocess.call(args.command, env=env)
    finally:
        for child in reversed(children):
            child.terminate()
        for child in children:
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()


if __name__ == '__main__':
    sys.exit(main())
