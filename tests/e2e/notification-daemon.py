#!/usr/bin/python3
"""Stand-in desktop notification server for end-to-end tests.

Owns org.freedesktop.Notifications on the session bus it is started on (the
test's private bus) and prints one JSON line per Notify call on stdout:
{"app_name", "summary", "body", "id"}. The line "ready" is printed once the
name is owned, so the test knows GLib will find a server. With a file path as
its one argument, the lines are appended to that file as well: the form used
when the bus itself starts the server on demand and nobody reads its stdout.

GLib's GNotification sends to this interface when neither the portal nor
org.gtk.Notifications is available, which is the case on a bare session bus.
"""
import json
import sys

from gi.repository import GLib

from bus_standin import out, run

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

last_id = 0


LOG = sys.argv[1] if len(sys.argv) > 1 else None


def emit(record):
    out(record)
    if LOG:
        line = json.dumps(record) + "\n"
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(line)


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("plumo-test", "plumo", "1", "1.2")))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "Notify":
        app_name, replaces_id, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
        last_id = replaces_id or last_id + 1
        emit({"app_name": app_name, "summary": summary, "body": body, "id": last_id})
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    def register(conn, node):
        conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    run("org.freedesktop.Notifications", XML, register, ready=emit)


if __name__ == "__main__":
    main()
