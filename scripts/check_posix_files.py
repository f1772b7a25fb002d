#!/usr/bin/env python3
"""Checks that the product's POSIX code sits in files of its own.

A POSIX file is one under a folder named posix/ or one whose name ends in _posix.cpp or _posix.h;
a Windows build leaves these out and puts its own files beside them (windows/, *_windows.cpp),
which are not checked either.  Every other tracked .h and
.cpp of the product's folders (tests and benchmarks run on Linux only and are not checked) must
include no header that only POSIX systems (or the terminal library) have.  Each offending include
is printed, and the exit status is 1; none gives 0.
"""
import os
import re
import subprocess
import sys

PRODUCT_FOLDERS = ("platform", "programmer", "link", "image", "cli", "engine", "screen",
                   "features", "apps", "sim_server")
POSIX_HEADER = re.compile(
    r'^\s*#\s*include\s*<('
    r'unistd\.h|termios\.h|poll\.h|fcntl\.h|signal\.h|dirent\.h|netdb\.h|pty\.h|pwd\.h|grp\.h|'
    r'spawn\.h|pthread\.h|iconv\.h|langinfo\.h|libgen\.h|glob\.h|sched\.h|syslog\.h|utmp\.h|'
    r'curses\.h|ncurses\.h|ncursesw/[^>]+|term\.h|'
    r'sys/[^>]+|netinet/[^>]+|arpa/[^>]+|linux/[^>]+)>', re.MULTILINE)


def is_posix_file(path):
    parts = path.split("/")
    stem = os.path.splitext(parts[-1])[0]
    return "posix" in parts[:-1] or stem.endswith("_posix")


# A Windows file (under windows/ or named *_windows) is built for Windows only, where a header such
# as fcntl.h is the C runtime's own.
def is_windows_file(path):
    parts = path.split("/")
    stem = os.path.splitext(parts[-1])[0]
    return "windows" in parts[:-1] or stem.endswith("_windows")


def product_sources():
    out = subprocess.run(["git", "ls-files", "--", *(f + "/" for f in PRODUCT_FOLDERS)],
                         check=True, capture_output=True, text=True).stdout
    return [p for p in out.splitlines() if p.endswith((".h", ".cpp")) and os.path.isfile(p)]


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    offenders = 0
    for path in product_sources():
        if is_posix_file(path) or is_windows_file(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        headers = POSIX_HEADER.findall(text)
        if headers:
            offenders += 1
            print(f"{path}: POSIX header outside a posix file: " + ", ".join(headers))
    if offenders:
        print(f"{offenders} file(s) with POSIX headers outside their posix files")
    return 1 if offenders else 0


if __name__ == "__main__":
    sys.exit(main())
