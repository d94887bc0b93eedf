#!/usr/bin/python3
"""Stands in for the desktop's settings portal: owns org.freedesktop.portal.Desktop on the session
bus and serves org.freedesktop.portal.Settings with one value, org.freedesktop.appearance
color-scheme (0 no preference, 1 dark, 2 light). Starts with the scheme given as its argument,
prints "ready" once the name is owned, and for every line "dark", "light" or "none" read from its
input stores that scheme, emits SettingChanged and prints "changed". Needs Debian's python3-gi."""

import sys

from bus_stand_in import GLib, serve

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

    def on_line(self, line):
        if line not in SCHEMES:
            return
        self.scheme = SCHEMES[line]
        self.bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                             GLib.Variant("(ssv)", (APPEARANCE, KEY, self.value())))
        self.bus.flush_sync(None)
        print("changed", flush=True)


def main():
    scheme = sys.argv[1] if len(sys.argv) > 1 else "none"
    serve("org.freedesktop.portal.Desktop", PATH, INTERFACE, lambda bus: Portal(bus, scheme))


if __name__ == "__main__":
    main()
