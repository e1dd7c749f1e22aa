#!/usr/bin/python3
"""Works the app's window through the accessibility bus, as a screen reader's user does.

  endurance_ui.py press NAME     presses the window's button NAME once it is shown and enabled
  endurance_ui.py show SECTION   clicks SECTION in the sidebar and waits until its page is shown

Each waits up to QB_UI_TIMEOUT seconds (default 120) and exits non-zero, with the reason on the
standard error, when the app, the control or its page does not come.
"""

import os
import subprocess
import sys
import time

import pyatspi

APP = "Quillbarrow"
TIMEOUT = float(os.environ.get("QB_UI_TIMEOUT", "120"))


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def descendants(node):
    """The shown part of the tree below node; hidden subtrees (closed menus, other pages) are skipped."""
    for child in node:
        if child is None or not showing(child):
            continue
        yield child
        yield from descendants(child)


def find(role, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != APP:
            continue
        for node in descendants(app):
            if node.getRole() == role and node.name == name:
                return node
    return None


def wait_for(what, probe):
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            found = probe()
        except Exception:  # the tree changes under the walk, e.g. while a page is rebuilt
            found = None
        if found is not None:
            return found
        if time.monotonic() > deadline:
            sys.exit(f"endurance_ui: {what} did not come within {TIMEOUT:.0f} s")
        time.sleep(0.25)


def action_index(node, action):
    actions = node.queryAction()
    for index in range(actions.nActions):
        if actions.getName(index) == action:
            return index
    return None


def press(name):
    def ready():
        button = find(pyatspi.ROLE_PUSH_BUTTON, name)
        if button is None or not enabled(button):
            return None
        index = action_index(button, "Press")
        return None if index is None else (button, index)

    button, index = wait_for(f'the enabled button "{name}"', ready)
    if not button.queryAction().doAction(index):
        sys.exit(f'endurance_ui: the button "{name}" refused its press')


def show(section):
    sidebar = wait_for("the sidebar", lambda: find(pyatspi.ROLE_LIST, APP))
    names = [child.name for child in sidebar]
    if section not in names:
        sys.exit(f'endurance_ui: no section "{section}" in the sidebar ({", ".join(names)})')
    if find(pyatspi.ROLE_LABEL, section) is not None:
        return
    # A click on the item, as a mouse's user does.
    box = sidebar.getChildAtIndex(names.index(section)).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
    # The page's title is a label of the section's name beside the sidebar's item.
    wait_for(f'the page "{section}"', lambda: find(pyatspi.ROLE_LABEL, section))


def main():
    commands = {"press": press, "show": show}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
