#!/usr/bin/env python3
"""Checks that the files of each folder include each other one way only.

A header and its source file count as one unit (link/serial_port.h and link/serial_port.cpp are
link/serial_port).  An edge runs from a unit to every unit of the same folder whose header one of
its files includes by its quoted path.  Any cycle among the units of a folder is printed, and the
exit status is 1; an include graph without cycles gives 0.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp")


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "--", "*.h", "*.cpp"], check=True,
                         capture_output=True, text=True).stdout
    return [p for p in out.splitlines() if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(p)]


def unit_of(path):
    return os.path.splitext(path)[0]


def folder_graphs(paths):
    """{folder: {unit: set of units of the same folder it includes}}"""
    graphs = {}
    for path in paths:
        folder, unit = os.path.dirname(path), unit_of(path)
        edges = graphs.setdefault(folder, {}).setdefault(unit, set())
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = unit_of(included)
            if os.path.dirname(included) == folder and target != unit:
                edges.add(target)
    return graphs


def find_cycle(graph):
    """One cycle as a list of units (first repeated at the end), or None."""
    state = {}  # unit -> 1 on the current path, 2 finished
    path = []

    def visit(unit):
        state[unit] = 1
        path.append(unit)
        for nxt in sorted(graph.get(unit, ())):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[unit] = 2
        return None

    for unit in sorted(graph):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    failed = False
    for folder, graph in sorted(folder_graphs(tracked_sources()).items()):
        cycle = find_cycle(graph)
        if cycle:
            failed = True
            print(f"include cycle in {folder or '.'}/: " +
                  " -> ".join(os.path.basename(u) for u in cycle))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
