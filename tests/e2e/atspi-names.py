#!/usr/bin/python3
# Prints, as one JSON line, the accessible objects of the application named
# argv[1] whose role is one of argv[2:] (AT-SPI role names), as
# [role, name, selected]: what a screen reader hears. Waits until at least one
# is there, or prints [] after the time given in PLUMO_ATSPI_WAIT (seconds).
import json
import os
import sys
import time

import pyatspi

APP, ROLES = sys.argv[1], set(sys.argv[2:])
# Web content is deep; anything this far down is not the sidebar.
MAX_DEPTH = 40


def walk(obj, depth, out):
    if obj is None or depth > MAX_DEPTH:
        return
    try:
        role = obj.getRoleName()
        if role in ROLES:
            states = obj.getState()
            out.append([role, obj.name, states.contains(pyatspi.STATE_SELECTED)])
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:  # an object gone while read
        return
    for child in children:
        walk(child, depth + 1, out)


def read():
    out = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP:
            walk(app, 0, out)
    return out


end = time.monotonic() + float(os.environ.get('PLUMO_ATSPI_WAIT', '20'))
found = read()
while not found and time.monotonic() < end:
    time.sleep(0.5)
    found = read()
print(json.dumps(found), flush=True)
