"""Prints the accessibility tree of one application as a screen reader gets it over AT-SPI.

Run with Debian's python3 (python3-pyatspi), on the session bus of the program:
    atspi_tree.py APP_NAME_PART              one JSON object per line: depth, role, name, actions, showing
    atspi_tree.py APP_NAME_PART --press NAME runs the first action of the element named NAME
"""

import json
import sys

import pyatspi


def application(part):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and part.lower() in (app.name or "").lower():
            return app
    return None


def walk(node, depth=0):
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def main():
    app = application(sys.argv[1])
    if app is None:
        names = [app.name for app in pyatspi.Registry.getDesktop(0) if app is not None]
        print(f"no application named like {sys.argv[1]!r} on the bus: {names}", file=sys.stderr)
        return 2
    if len(sys.argv) == 4 and sys.argv[2] == "--press":
        for _, node in walk(app):
            if node.name == sys.argv[3] and actions_of(node):
                node.queryAction().doAction(0)
                return 0
        print(f"no element {sys.argv[3]!r} with an action", file=sys.stderr)
        return 1
    for depth, node in walk(app):
        states = node.getState()
        print(json.dumps({"depth": depth, "role": node.getRoleName(), "name": node.name,
                          "actions": actions_of(node),
                          "showing": states.contains(pyatspi.STATE_SHOWING)},
                         ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
