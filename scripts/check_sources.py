#!/usr/bin/env python3
"""Checks that CMake builds every source file: each .cpp file of the project
is named in the CMakeLists.txt of its folder or of a folder above it (by its
path from there), and each end-to-end test module tests/e2e/*_test.py in
tests/CMakeLists.txt. CMake lists its sources one by one, so a file added
without its line would otherwise be silently left out of the build.

Reads the file names from the command line (scripts/lint passes the
project's files); prints every file no CMakeLists.txt names and exits 1 if
there is one."""
import pathlib
import re
import sys


def named_in(cmake_text, name):
    # A whole word of the file: spaces, brackets or quotes around it.
    return re.search(r'(^|[\s("])' + re.escape(name) + r'($|[\s)"])', cmake_text, re.M)


def problems(paths, root):
    cache = {}

    def cmake(folder):
        if folder not in cache:
            path = root / folder / "CMakeLists.txt"
            cache[folder] = path.read_text() if path.is_file() else None
        return cache[folder]

    found = []
    for path in paths:
        path = pathlib.PurePosixPath(path)
        if path.suffix == ".cpp":
            folders = [path.parents[i] for i in range(len(path.parents))]
            if not any(cmake(f) is not None and named_in(cmake(f), path.relative_to(f).as_posix())
                       for f in folders):
                found.append("%s: named in no CMakeLists.txt of its folder or above" % path)
        elif path.parent == pathlib.PurePosixPath("tests/e2e") and path.name.endswith("_test.py"):
            text = cmake(pathlib.PurePosixPath("tests")) or ""
            if not re.search(r"\b" + re.escape(path.stem) + r"\b", text):
                found.append("%s: no kestrel_e2e_test in tests/CMakeLists.txt runs it" % path)
    return found


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = problems(sys.argv[1:], root)
    for line in found:
        print("check_sources: " + line)
    if found:
        return 1
    print("check_sources: CMake names every source and end-to-end test")
    return 0


if __name__ == "__main__":
    sys.exit(main())
