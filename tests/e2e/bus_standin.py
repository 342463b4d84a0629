"""What the session-bus stand-ins of the end-to-end tests share.

Each one owns a well-known name on the test's private bus, prints one JSON
line per record on stdout ("ready" once the name is owned) and runs until
SIGTERM or SIGINT, or until its stdin ends when it reads commands from it.
"""
import json
import signal
import sys

from gi.repository import Gio, GLib


def out(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def run(name, xml, register, on_line=None, ready=out):
    """Owns `name`; register(conn, node) puts the objects on the connection.

    Each non-empty stdin line goes to on_line when it is given. Exits with
    status 1 when the name cannot be owned.
    """
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    failed = []

    def on_lost(_conn, lost):
        sys.stderr.write("%s: could not own %s\n" % (sys.argv[0], lost))
        failed.append(lost)
        loop.quit()

    def on_stdin(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        if line.strip():
            on_line(line.strip())
        return True

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE,
                     lambda conn, _name: register(conn, node), lambda *_: ready("ready"), on_lost)
    if on_line:
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    sys.exit(1 if failed else 0)
