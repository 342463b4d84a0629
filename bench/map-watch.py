#!/usr/bin/python3
"""Watches the top-level windows the X server (DISPLAY) maps, as it happens,
printing {"t": ms since the epoch, "name": title, "event": …}:
- "mapped" when one is mapped;
- "painted" once its top-left corner holds more than one colour: the end of the
  blank window, whoever drew (the page, or the host's outline of it);
- "content" once the box where both the floor's text and Plumo's name are
  written holds more than one colour: the page itself is on screen.
Prints "ready" once it listens."""
import json
import time

from Xlib import X, display

# Boxes looked at (x, y, width, height), and how often while one is still blank.
BOXES = {"painted": (0, 0, 320, 64), "content": (50, 14, 80, 28)}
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


def drawn(w, box):
    x, y, width, height = box
    data = w.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
    return data != data[:4] * (len(data) // 4)


# Per window still watched: the window, its name, the events not seen yet.
blank = {}
while True:
    if not blank or d.pending_events():
        e = d.next_event()
        if e.type == X.MapNotify:
            name = name_of(e.window)
            say("mapped", name)
            if name:
                blank[e.window.id] = (e.window, name, dict(BOXES))
        elif e.type == X.UnmapNotify or e.type == X.DestroyNotify:
            blank.pop(e.window.id, None)
        continue
    for wid, (w, name, boxes) in list(blank.items()):
        try:
            for event, box in list(boxes.items()):
                if drawn(w, box):
                    say(event, name)
                    del boxes[event]
        except Exception:  # unmapped or destroyed meanwhile
            boxes.clear()
        if not boxes:
            del blank[wid]
    time.sleep(POLL_S)
