#!/usr/bin/python3
"""Stand-in file chooser portal for end-to-end tests.

Owns org.freedesktop.portal.Desktop on the test's private session bus and
implements org.freedesktop.portal.FileChooser (and a direct-only
ProxyResolver, which GIO then asks too), which GTK's native file
chooser uses when GTK_USE_PORTAL=1. Each OpenFile/SaveFile call is printed
as a JSON line {"dialog": "open"|"save", "title", "current_name",
"filters"} and answered with the next answer the test gave on stdin:
  accept <path>   the user picks <path>
  accept-uri <u>  the user picks the file URI <u> (for names that are not UTF-8)
  cancel          the user cancels
A call waits until an answer is there. "ready" is printed once the name is owned.
"""
from gi.repository import Gio, GLib

from bus_standin import out, run

XML = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

answers = []
waiting = []
conn_ref = []
counter = [0]


def respond(call, answer):
    sender, handle = call
    if answer.startswith("accept "):
        uri = Gio.File.new_for_path(answer[len("accept "):]).get_uri()
        params = GLib.Variant("(ua{sv})", (0, {"uris": GLib.Variant("as", [uri])}))
    elif answer.startswith("accept-uri "):
        params = GLib.Variant("(ua{sv})", (0, {"uris": GLib.Variant("as", [answer[len("accept-uri "):]])}))
    else:
        # As xdg-desktop-portal answers a cancel: with an empty "uris". GTK 3.24 reads
        # the key unchecked, so a reply without it crashes the program under test.
        params = GLib.Variant("(ua{sv})", (1, {"uris": GLib.Variant("as", [])}))
    conn_ref[0].emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response", params)


def serve():
    while answers and waiting:
        respond(waiting.pop(0), answers.pop(0))
    return False


def on_call(_conn, sender, _path, iface, method, params, invocation):
    # GIO asks the portal for proxies once GTK_USE_PORTAL is set: everything is direct here.
    if iface == "org.freedesktop.portal.ProxyResolver":
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        return
    _parent, title, options = params.unpack()
    counter[0] += 1
    token = options.get("handle_token", "t%d" % counter[0])
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    out({"dialog": "save" if method == "SaveFile" else "open", "title": title,
         "current_name": options.get("current_name", ""),
         "filters": [[name, [p for _, p in pats]] for name, pats in options.get("filters", [])]})
    waiting.append((sender, handle))
    GLib.timeout_add(20, serve)


def main():
    def register(conn, node):
        conn_ref.append(conn)
        for iface in node.interfaces:
            conn.register_object("/org/freedesktop/portal/desktop", iface, on_call,
                                 lambda *_: GLib.Variant("u", 3), None)

    def on_line(line):
        answers.append(line)
        serve()

    run("org.freedesktop.portal.Desktop", XML, register, on_line)


if __name__ == "__main__":
    main()
