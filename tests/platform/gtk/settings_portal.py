#!/usr/bin/python3
"""Stands in for the desktop's settings portal: owns org.freedesktop.portal.Desktop on the session
bus and serves org.freedesktop.portal.Settings with one value, org.freedesktop.appearance
color-scheme (0 no preference, 1 dark, 2 light). Starts with the scheme given as its argument,
prints "ready" once the name is owned, and for every line "dark", "light" or "none" read from its
input stores that scheme, emits SettingChanged and prints "changed". Needs Debian's python3-gi."""

import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg name="namespaces" type="as" direction="in"/>
      <arg name="value" type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/>
      <arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/>
      <arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/>
      <arg name="key" type="s"/>
      <arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

PATH = "/org/freedesktop/portal/desktop"
APPEARANCE = "org.freedesktop.appearance"
KEY = "color-scheme"
SCHEMES = {"none": 0, "dark": 1, "light": 2}


class Portal:
    def __init__(self, bus, scheme):
        self.bus = bus
        self.scheme = SCHEMES[scheme]

    def value(self):
        return GLib.Variant("u", self.scheme)

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "ReadAll":
            wanted = parameters.unpack()[0]
            found = {APPEARANCE: {KEY: self.value()}} if not wanted or APPEARANCE in wanted else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        name_space, key = parameters.unpack()
        if (name_space, key) != (APPEARANCE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
            return
        # Read, the older method, wraps the value in one more variant than ReadOne.
        value = self.value() if method == "ReadOne" else GLib.Variant("v", self.value())
        invocation.return_value(GLib.Variant("(v)", (value,)))

    def on_get(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 2)

    def change(self, scheme):
        self.scheme = SCHEMES[scheme]
        self.bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                             GLib.Variant("(ssv)", (APPEARANCE, KEY, self.value())))
        self.bus.flush_sync(None)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(bus, sys.argv[1] if len(sys.argv) > 1 else "none")
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(PATH, node.interfaces[0], portal.on_call, portal.on_get, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("the name org.freedesktop.portal.Desktop is taken", file=sys.stderr, flush=True)
        loop.quit()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return GLib.SOURCE_REMOVE
        if line.strip() in SCHEMES:
            portal.change(line.strip())
            print("changed", flush=True)
        return GLib.SOURCE_CONTINUE

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
