#!/usr/bin/python3
# Presses, through its AT-SPI action, the first push button named argv[2] in
# the application named argv[1], as a screen reader's user would; prints
# {"pressed": true}, or {"pressed": false} when there is none (yet).
import json
import sys

import pyatspi

APP, NAME = sys.argv[1], sys.argv[2]
# Native windows are shallow; the page's tree below them is not searched far.
MAX_DEPTH = 12


def find(obj, depth):
    if obj is None or depth > MAX_DEPTH:
        return None
    try:
        if obj.getRoleName() == 'push button' and obj.name == NAME:
            return obj
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:  # an object gone while read
        return None
    for child in children:
        hit = find(child, depth + 1)
        if hit is not None:
            return hit
    return None


pressed = False
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None or app.name != APP:
        continue
    button = find(app, 0)
    if button is not None:
        pressed = bool(button.queryAction().doAction(0))
        break
print(json.dumps({'pressed': pressed}), flush=True)
