#!/usr/bin/python3
"""Prints {"t": ms since the epoch, "name": title} for every top-level window the
X server (DISPLAY) maps, as it happens; prints "ready" once it listens."""
import json
import sys
import time

from Xlib import X, display

d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
d.sync()
print("ready", flush=True)
while True:
    e = d.next_event()
    if e.type != X.MapNotify:
        continue
    now = time.time() * 1000
    try:
        name = e.window.get_wm_name() or ""
    except Exception:  # the window may be gone already
        name = ""
    print(json.dumps({"t": now, "name": name if isinstance(name, str) else ""}), flush=True)
    sys.stdout.flush()
