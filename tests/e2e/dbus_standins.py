#!/usr/bin/python3
"""Stand-ins for the desktop services the program talks to on the session bus, which cannot
exist on a test machine: a notification server (org.freedesktop.Notifications) and a tray
watcher (org.kde.StatusNotifierWatcher). Each call they receive is appended as one JSON line to
the record file. Prints "ready" once both names are owned.

    dbus_standins.py RECORD_FILE      (DBUS_SESSION_BUS_ADDRESS names the bus)
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
WATCHER = "org.kde.StatusNotifierWatcher"


def plain(value):
    """dbus-python values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


class Recorder:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1, encoding="utf-8")

    def __call__(self, kind, **fields):
        self.file.write(json.dumps({"kind": kind, **fields}) + "\n")


class NotificationServer(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.next_id = 1

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        # body-markup: the program must then escape markup characters in bodies.
        return ["body", "body-markup"]

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.record("notify", app_name=plain(app_name), replaces_id=plain(replaces_id),
                    app_icon=plain(app_icon), summary=plain(summary), body=plain(body),
                    actions=plain(actions), hints=plain(hints), timeout=plain(timeout))
        self.next_id += 1
        return dbus.UInt32(self.next_id - 1)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "tavrolinde-e2e", "1", "1.2")


class TrayWatcher(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.record = record
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items register either a bus name or an object path on their own connection.
        path = str(service) if str(service).startswith("/") else "/StatusNotifierItem"
        bus_name = str(sender) if str(service).startswith("/") else str(service)
        self.items.append(bus_name + path)
        self.record("register_item", service=str(service), sender=str(sender), bus_name=bus_name,
                    path=path)
        self.StatusNotifierItemRegistered(bus_name + path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    record = Recorder(sys.argv[1])
    keep = [NotificationServer(bus, record), TrayWatcher(bus, record)]
    names = [dbus.service.BusName(name, bus, do_not_queue=True)
             for name in (NOTIFICATIONS, WATCHER)]
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del keep, names


if __name__ == "__main__":
    main()
