#!/usr/bin/env python3
"""Checks that the core's folders depend one way.

The core is layered, bottom to top: the platform contract, the program object
and its state, the driver client, the stream layer, the keyboard, the display,
the session. A file may include its own layer and the layers below it, never
one above. The core includes nothing of the host platform or the emulated
drivers beside it, and no header beyond the C++ standard library (the machine
is reached through the platform contract only). The emulated drivers see only
the platform's headers of the core.

Prints every offending include and exits 1 if there is one.
"""

import pathlib
import re
import sys

CORE = ["platform", "program", "tcpdrv", "rfb", "keyboard", "display", "session"]
RANK = {name: i for i, name in enumerate(CORE)}
BESIDE = ["platform/host", "resident"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The folder that names a file's part of the tree, or None."""
    text = path.as_posix()
    for beside in BESIDE:
        if text.startswith(beside + "/"):
            return beside
    top = text.split("/", 1)[0]
    return top if "/" in text else None


def problems_in(root, path):
    rel = path.relative_to(root)
    folder = folder_of(rel)
    if folder not in RANK and folder != "resident":
        return []
    found = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        where = f"{rel}:{number}: {line.strip()}"
        if kind == "<":
            # Standard headers have neither a directory nor an extension.
            if folder in RANK and ("/" in name or "." in name):
                found.append(f"{where}  (the core includes no system or library header)")
            continue
        target = folder_of(pathlib.PurePosixPath(name))
        if folder == "resident":
            if target not in ("resident", "platform"):
                found.append(f"{where}  (the emulated driver sees only the platform)")
        elif target not in RANK:
            found.append(f"{where}  ({folder}/ is core and may not include {target}/)")
        elif RANK[target] > RANK[folder]:
            found.append(f"{where}  (upward: {folder}/ is below {target}/)")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = []
    for folder in CORE + ["resident"]:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp") and "host" not in path.relative_to(root).parts:
                found += problems_in(root, path)
    for line in found:
        print(line)
    if found:
        print(f"check_includes: {len(found)} include(s) against the layering", file=sys.stderr)
        return 1
    print("check_includes: every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
