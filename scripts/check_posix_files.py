#!/usr/bin/env python3
"""Checks that the product's code for one operating system sits in files of its own.

A POSIX file is one under a folder named posix/ or one whose name ends in _posix.cpp or _posix.h;
a Windows file one under a folder named windows/ or whose name ends in _windows.cpp or _windows.h.
Each build leaves out the other system's files and puts its own beside them.  So a shared .h or
.cpp of the product's folders (neither a POSIX nor a Windows file) includes no header that only
POSIX systems (or the terminal library) have and none that only Windows has, and a POSIX file
none that only Windows has.  A Windows file may take what the Windows runtime has of the POSIX
names (fcntl.h, sys/stat.h); what it lacks fails the Windows build.  The tests are not checked:
both builds compile them.  Each offending include is printed, and the exit status is 1; none
gives 0.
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
# The Windows API and the Windows C runtime's own headers, in any case of letters (Windows'
# file names are not case-sensitive, and both spellings are met).
WINDOWS_HEADER = re.compile(
    r'^\s*#\s*include\s*<('
    r'windows\.h|winsock2?\.h|ws2tcpip\.h|ws2def\.h|mswsock\.h|iphlpapi\.h|win[a-z0-9]*\.h|'
    r'[a-z0-9]*api\.h|shlobj\.h|shellapi\.h|shlwapi\.h|objbase\.h|ntstatus\.h|ntdef\.h|'
    r'io\.h|conio\.h|direct\.h|share\.h|tchar\.h|process\.h|crtdbg\.h|mbctype\.h)>',
    re.MULTILINE | re.IGNORECASE)


def is_file_of(system, path):
    parts = path.split("/")
    stem = os.path.splitext(parts[-1])[0]
    return system in parts[:-1] or stem.endswith("_" + system)


def product_sources():
    out = subprocess.run(["git", "ls-files", "--", *(f + "/" for f in PRODUCT_FOLDERS)],
                         check=True, capture_output=True, text=True).stdout
    return [p for p in out.splitlines() if p.endswith((".h", ".cpp")) and os.path.isfile(p)]


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    offenders = 0
    for path in product_sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        found = []
        windows_file = is_file_of("windows", path)
        if not is_file_of("posix", path) and not windows_file:
            headers = POSIX_HEADER.findall(text)
            if headers:
                found.append("POSIX header outside a posix file: " + ", ".join(headers))
        if not windows_file:
            headers = WINDOWS_HEADER.findall(text)
            if headers:
                found.append("Windows header outside a windows file: " + ", ".join(headers))
        if found:
            offenders += 1
            print(f"{path}: " + "; ".join(found))
    if offenders:
        print(f"{offenders} file(s) with headers of one system outside that system's files")
    return 1 if offenders else 0


if __name__ == "__main__":
    sys.exit(main())
