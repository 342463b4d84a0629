#!/usr/bin/python3
"""Watches the top-level windows the X server (DISPLAY) maps, as it happens:
prints {"t": ms since the epoch, "name": title, "event": "mapped"} when one is
mapped, and {"t", "name", "event": "painted"} once its top-left corner (where
both the floor's text and Plumo's sidebar head are drawn) holds more than one
colour: what the user sees as the end of the blank window. Prints "ready" once
it listens."""
import json
import time

from Xlib import X, display

# The corner looked at, and how often while a window is still blank.
CORNER = (320, 64)
POLL_S = 0.004

d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
d.sync()
print("ready", flush=True)


def say(event, name):
    print(json.dumps({"t": time.time() * 1000, "name": name, "event": event}), flush=True)


def name_of(w):
    try:
        name = w.get_wm_name() or ""
    except Exception:  # the window may be gone already
        return ""
    return name if isinstance(name, str) else ""


def painted(w):
    geo = w.get_geometry()
    width, height = min(CORNER[0], geo.width), min(CORNER[1], geo.height)
    data = w.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    return data != data[:4] * (len(data) // 4)


blank = {}
while True:
    if not blank or d.pending_events():
        e = d.next_event()
        if e.type == X.MapNotify:
            name = name_of(e.window)
            say("mapped", name)
            if name:
                blank[e.window.id] = (e.window, name)
        elif e.type == X.UnmapNotify or e.type == X.DestroyNotify:
            blank.pop(e.window.id, None)
        continue
    for wid, (w, name) in list(blank.items()):
        try:
            if painted(w):
                say("painted", name)
                del blank[wid]
        except Exception:  # unmapped or destroyed meanwhile
            del blank[wid]
    time.sleep(POLL_S)
