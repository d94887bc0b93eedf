#!/usr/bin/python3
"""Stands in for the desktop's notification service: owns org.freedesktop.Notifications on the
session bus, prints "ready" once the name is owned and then one JSON line per notification it is
asked to show ({"id", "replaces", "app", "summary", "body", "actions"}). A line "click ID" read
from its input plays the user clicking that notification: ActionInvoked(ID, "default") is sent
and "clicked ID" printed. Runs until terminated. Needs Debian's python3-gi."""

import json

from bus_stand_in import GLib, serve

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


class Service:
    def __init__(self, bus):
        self.bus = bus
        self.next_id = 1

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, _icon, summary, body, actions, _hints, _timeout = parameters.unpack()
            ident = replaces or self.next_id
            if not replaces:
                self.next_id += 1
            print(json.dumps({"id": ident, "replaces": replaces, "app": app, "summary": summary,
                              "body": body, "actions": actions}, ensure_ascii=False), flush=True)
            invocation.return_value(GLib.Variant("(u)", (ident,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_line(self, line):
        words = line.split()
        if len(words) != 2 or words[0] != "click":
            return
        self.bus.emit_signal(None, PATH, NAME, "ActionInvoked",
                             GLib.Variant("(us)", (int(words[1]), "default")))
        self.bus.flush_sync(None)
        print(f"clicked {words[1]}", flush=True)


def main():
    serve(NAME, PATH, INTERFACE, Service)


if __name__ == "__main__":
    main()
