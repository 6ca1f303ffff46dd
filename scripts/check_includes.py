#!/usr/bin/env python3
"""Checks that the tree's folders depend one way.

The core is layered, bottom to top: the platform contract, the program object
and its state, the driver client, the stream layer, the user's input, the
display, the session. A core file may include its own layer and the layers
below it, never one above, and no header beyond the C++ standard library (the
machine is reached through the platform contract only).

Beside the core: the emulated resident drivers see only the platform's
headers; the host implements the contract and wires the drivers, so it may
include the core, the resident drivers and library headers; the executable
joins the host to the program. Tests, benchmarks and fuzz targets may include
anything of the tree.

Every C++ file of the tree belongs to one of these folders; a file in a
folder the check does not know is itself a finding, so no folder is left out.

Prints every offending include and exits 1 if there is one.
"""

import pathlib
import re
import sys

CORE = ["platform", "program", "tcpdrv", "rfb", "input", "display", "session"]
RANK = {name: i for i, name in enumerate(CORE)}
# What each folder beside the core may include of the tree (its own folder
# always); None: anything.
BESIDE = {
    "resident": {"platform"},
    "host": set(CORE) | {"resident"},
    "app": set(CORE) | {"host"},
    "tests": None,
    "bench": None,
}
# Folders whose files may include system and library headers.
LIBRARY_HEADERS = {"host", "resident", "app", "tests", "bench"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The top folder that names a file's part of the tree, or None."""
    text = pathlib.PurePosixPath(path).as_posix()
    return text.split("/", 1)[0] if "/" in text else None


def problems_in(root, path):
    rel = path.relative_to(root)
    folder = folder_of(rel)
    if folder not in RANK and folder not in BESIDE:
        return [f"{rel}: in a folder the layering does not name ({folder}/)"]
    found = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        where = f"{rel}:{number}: {line.strip()}"
        if kind == "<":
            # Standard headers have neither a directory nor an extension.
            if folder not in LIBRARY_HEADERS and ("/" in name or "." in name):
                found.append(f"{where}  (the core includes no system or library header)")
            continue
        target = folder_of(name)
        if target is None:
            # A file of the same folder, named without its path.
            if (path.parent / name).is_file():
                continue
            found.append(f"{where}  (name a header of the tree by its folder)")
            continue
        if target == folder:
            continue
        if folder in RANK:
            if target not in RANK:
                found.append(f"{where}  ({folder}/ is core and may not include {target}/)")
            elif RANK[target] > RANK[folder]:
                found.append(f"{where}  (upward: {folder}/ is below {target}/)")
            continue
        allowed = BESIDE[folder]
        if allowed is not None and target not in allowed:
            found.append(f"{where}  ({folder}/ may include only {', '.join(sorted(allowed))})")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = []
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        if rel.parts[0] in (".git", "build") or rel.parts[0].startswith("."):
            continue
        if path.suffix in (".h", ".cpp") and path.is_file():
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
