#!/usr/bin/python3
"""Stand-in StatusNotifierWatcher for end-to-end tests, with a dbusmenu client.

Owns org.kde.StatusNotifierWatcher on the test's private session bus, the way
a desktop's panel does, and records the tray items that register. Prints JSON
lines on stdout: "ready" once the name is owned, {"registered": {"sender",
"path"}} per item; an item leaves the list when its owner leaves the bus.
Reads commands on stdin, one per line, and answers each with one JSON line
{"answer": ...}:
  items            -> [{"sender", "path", "title", "status", "menu", "labels"}]
  click <label>    -> {"clicked": label} after sending the menu item's
                      "clicked" event, or {"error": text}
"""
from gi.repository import Gio, GLib

from bus_standin import out, run

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
conn_ref = []


def on_call(_conn, sender, _path, _iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        path = service if service.startswith("/") else "/StatusNotifierItem"
        bus_name = sender if service.startswith("/") else service
        item = {"sender": bus_name, "path": path}
        items.append(item)
        item["watch"] = Gio.bus_watch_name_on_connection(
            conn_ref[0], bus_name, Gio.BusNameWatcherFlags.NONE, None,
            lambda _c, _n, it=item: items.remove(it) if it in items else None)
        invocation.return_value(None)
        out({"registered": {"sender": bus_name, "path": path}})
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(_conn, _sender, _path, _iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [i["sender"] + i["path"] for i in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def call(name, path, iface, method, args, reply_type):
    return conn_ref[0].call_sync(name, path, iface, method, args,
                                 GLib.VariantType(reply_type) if reply_type else None,
                                 Gio.DBusCallFlags.NONE, 3000, None)


def menu_entries(item, menu_path):
    layout = call(item["sender"], menu_path, "com.canonical.dbusmenu", "GetLayout",
                  GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    entries = []

    def walk(node):
        node_id, props, children = node
        if "label" in props:
            entries.append((node_id, props["label"].replace("_", "")))
        for c in children:
            walk(c)

    walk(layout[1])
    return entries


def describe(item):
    props = call(item["sender"], item["path"], "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})").unpack()[0]
    menu = props.get("Menu", "")
    labels = [label for _, label in menu_entries(item, menu)] if menu else []
    return {"sender": item["sender"], "path": item["path"], "title": props.get("Title", ""), "status": props.get("Status", ""),
            "icon": props.get("IconName", ""), "menu": menu, "labels": labels}


def command(line):
    try:
        if line == "items":
            return [describe(i) for i in items]
        if line.startswith("click "):
            label = line[len("click "):]
            for item in items:
                menu = describe(item)["menu"]
                for node_id, text in menu_entries(item, menu):
                    if text == label:
                        call(item["sender"], menu, "com.canonical.dbusmenu", "Event",
                             GLib.Variant("(isvu)", (node_id, "clicked", GLib.Variant("i", 0), 0)), None)
                        return {"clicked": label}
            return {"error": "no menu item " + label}
        return {"error": "unknown command " + line}
    except GLib.Error as e:
        return {"error": e.message}


def main():
    def register(conn, node):
        conn_ref.append(conn)
        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    run("org.kde.StatusNotifierWatcher", XML, register, lambda line: out({"answer": command(line)}))


if __name__ == "__main__":
    main()
