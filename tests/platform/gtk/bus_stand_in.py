"""What every stand-in desktop service of these tests does the same way: own a name on the session
bus, serve one object, print "ready" once the name is owned, hand each line read from standard
input to the service, and run until terminated. Needs Debian's python3-gi."""

import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402,F401


def serve(name, path, interface_xml, make_service):
    """`make_service(bus)` gives an object with `on_call` (and `on_get`, `on_line` if it has
    them)."""
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = make_service(bus)
    node = Gio.DBusNodeInfo.new_for_xml(interface_xml)
    bus.register_object(path, node.interfaces[0], service.on_call,
                        getattr(service, "on_get", None), None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print(f"the name {name} is taken", file=sys.stderr, flush=True)
        loop.quit()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return GLib.SOURCE_REMOVE
        if hasattr(service, "on_line"):
            service.on_line(line.strip())
        return GLib.SOURCE_CONTINUE

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
