#!/usr/bin/python3
"""Looks at the top-level windows of the test's X server (DISPLAY).

  x11-windows.py list          -> JSON [{"id", "name", "viewable", "width", "height", "class", "closable", "toplevel",
                                          "icons": [edge of each _NET_WM_ICON image]}]
  x11-windows.py close <id>    -> sends WM_DELETE_WINDOW, as a title-bar close button does
  x11-windows.py click <id> <x> <y>  -> a real left click (XTest) at x, y inside the window
  x11-windows.py drag <id> <x1> <y1> <x2> <y2>  -> a real left-button drag (XTest), as a user selects text
  x11-windows.py drawn <id> <x> <y> <w> <h>  -> JSON true when that box holds more than one colour
"""
import json
import sys

from Xlib import X, display
from Xlib.ext import xtest
from Xlib.protocol import event


def name_of(d, w):
    net = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if net:
        return net.value.decode("utf-8", "replace")
    legacy = w.get_wm_name()
    return legacy if isinstance(legacy, str) else ""


def icon_sizes(d, w):
    prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    data = list(prop.value) if prop else []
    sizes, i = [], 0
    while i + 1 < len(data):
        sizes.append(data[i])
        i += 2 + data[i] * data[i + 1]
    return sizes


def windows(d):
    out = []
    for w in d.screen().root.query_tree().children:
        try:
            name = name_of(d, w)
            if not name:
                continue
            attrs = w.get_attributes()
            geo = w.get_geometry()
            wm_class = w.get_wm_class()
            protocols = w.get_wm_protocols() or []
            # GDK's hidden client-leader window carries the name too, but no window type.
            typed = w.get_full_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), X.AnyPropertyType) is not None
            out.append({"id": w.id, "name": name, "viewable": attrs.map_state == X.IsViewable,
                        "width": geo.width, "height": geo.height, "class": list(wm_class or []),
                        "closable": d.intern_atom("WM_DELETE_WINDOW") in protocols, "toplevel": typed,
                        "icons": icon_sizes(d, w)})
        except Exception:  # a window may vanish while we look
            continue
    return out


def close(d, wid):
    w = d.create_resource_object("window", wid)
    msg = event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                              data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    w.send_event(msg)
    d.flush()


def click(d, wid, x, y):
    w = d.create_resource_object("window", wid)
    at = d.screen().root.translate_coords(w, x, y)
    xtest.fake_input(d, X.MotionNotify, x=at.x, y=at.y)
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def drag(d, wid, x1, y1, x2, y2):
    w = d.create_resource_object("window", wid)
    a = d.screen().root.translate_coords(w, x1, y1)
    b = d.screen().root.translate_coords(w, x2, y2)
    xtest.fake_input(d, X.MotionNotify, x=a.x, y=a.y)
    xtest.fake_input(d, X.ButtonPress, 1)
    d.sync()
    steps = 8
    for i in range(1, steps + 1):
        xtest.fake_input(d, X.MotionNotify, x=a.x + (b.x - a.x) * i // steps, y=a.y + (b.y - a.y) * i // steps)
        d.sync()
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def drawn(d, wid, x, y, width, height):
    w = d.create_resource_object("window", wid)
    data = w.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
    return data != data[:4] * (len(data) // 4)


def main():
    d = display.Display()
    if sys.argv[1] == "list":
        print(json.dumps(windows(d)))
    elif sys.argv[1] == "close":
        close(d, int(sys.argv[2]))
        print(json.dumps({"closed": int(sys.argv[2])}))
    elif sys.argv[1] == "click":
        click(d, *map(int, sys.argv[2:5]))
        print(json.dumps({"clicked": sys.argv[2:5]}))
    elif sys.argv[1] == "drag":
        drag(d, *map(int, sys.argv[2:7]))
        print(json.dumps({"dragged": sys.argv[2:7]}))
    elif sys.argv[1] == "drawn":
        print(json.dumps(drawn(d, *map(int, sys.argv[2:7]))))


if __name__ == "__main__":
    main()
