#!/usr/bin/env python3
"""Checks that each room of platform/ sees exactly the rooms it may use, as the compiler sees them.

For every room, a probe that includes one header of another room is compiled with the include
path the build gives that room's own files (from the build's compile_commands.json): it must
compile when the room may use the other one (directly or through a room it uses), and fail when it
may not.  Every outcome that differs from the rules below is printed, and the exit status is 1.

usage: scripts/check_room_rules.py [BUILD_DIR]   (build/ when not given; configure it first)
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# The rooms each room may use (platform/README.md); what they use in turn comes with them.
RULES = {
    "base": [],
    "clock": [],
    "lines": ["base", "clock"],
    "terminal": ["base", "clock"],
    "dos": ["base", "clock"],
    "pc": ["clock", "lines", "terminal"],
}
# One header of each room, for the probes.
PROBE_HEADER = {
    "base": "platform/base/text.h",
    "clock": "platform/clock/clock.h",
    "lines": "platform/lines/line.h",
    "terminal": "platform/terminal/keyboard.h",
    "dos": "platform/dos/dos.h",
    "pc": "platform/pc/pc.h",
}


def reachable(room):
    seen, todo = set(), list(RULES[room])
    while todo:
        r = todo.pop()
        if r not in seen:
            seen.add(r)
            todo.extend(RULES[r])
    return seen


def room_command(commands, room):
    """The compile command of one of the room's own files, as a list of arguments."""
    prefix = os.path.join(os.getcwd(), "platform", room) + os.sep
    for entry in commands:
        if entry["file"].startswith(prefix):
            args = entry.get("arguments") or shlex.split(entry["command"])
            return args, entry["directory"]
    return None, None


def compiles(args, directory, header, workdir):
    probe = os.path.join(workdir, "probe.cpp")
    with open(probe, "w") as f:
        f.write(f'#include "{header}"\n')
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = a != "-c"
            continue
        if a.endswith(".cpp") or a in ("-MD", "-MMD"):
            continue
        kept.append(a)
    result = subprocess.run(kept + ["-fsyntax-only", probe], cwd=directory,
                            capture_output=True, text=True)
    return result.returncode == 0


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    wrong = 0
    with tempfile.TemporaryDirectory() as workdir:
        for room in RULES:
            args, directory = room_command(commands, room)
            if args is None:
                print(f"platform/{room}: no compile command in {build}/compile_commands.json")
                wrong += 1
                continue
            allowed = reachable(room) | {room}
            for other, header in PROBE_HEADER.items():
                may = other in allowed
                does = compiles(args, directory, header, workdir)
                if may != does:
                    wrong += 1
                    print(f"platform/{room} {'cannot' if may else 'can'} include {header}"
                          f" ({'allowed' if may else 'not allowed'})")
                else:
                    print(f"platform/{room} -> {header}: {'compiles' if does else 'refused'}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
