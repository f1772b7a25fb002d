#!/usr/bin/env python3
"""Checks that the files of each folder include each other one way only, and the folders too.

A header and its source file count as one unit (link/serial_port.h and link/serial_port.cpp are
link/serial_port).  An edge runs from a unit to every unit of the same folder whose header one of
its files includes by its quoted path; a posix/ sub-folder counts as part of the folder above it.
Any cycle among the units of a folder is printed.

Across folders the same holds for the components: each top-level folder is one (engine/ with its
posix/ files), except platform/, whose rooms (platform/clock, platform/lines, ...) are one each
and whose files at the top are one more.  An edge runs from a component to every component whose
header one of its files includes.  Any cycle among the components is printed too.  The exit status
is 1 when a cycle was found, else 0.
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


def folder_of(path):
    """The folder a file counts in: its own, or the one above a posix/ folder."""
    folder = os.path.dirname(path)
    return os.path.dirname(folder) if os.path.basename(folder) == "posix" else folder


def component_of(path):
    """platform/ROOM for the files of a room, else the top-level folder ("." at the top)."""
    parts = path.split("/")
    if len(parts) == 1:
        return "."
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def component_graph(paths):
    """{component: set of other components whose headers its files include}"""
    graph = {}
    known = set(paths)
    for path in paths:
        edges = graph.setdefault(component_of(path), set())
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            if included not in known:
                continue  # a system header or a path relative to the file
            target = component_of(included)
            if target != component_of(path):
                edges.add(target)
    return graph


def folder_graphs(paths):
    """{folder: {unit: set of units of the same folder it includes}}"""
    graphs = {}
    for path in paths:
        folder, unit = folder_of(path), unit_of(path)
        edges = graphs.setdefault(folder, {}).setdefault(unit, set())
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = unit_of(included)
            if folder_of(included) == folder and target != unit:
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
                  " -> ".join(os.path.relpath(u, folder or ".") for u in cycle))
    cycle = find_cycle(component_graph(tracked_sources()))
    if cycle:
        failed = True
        print("include cycle between folders: " + " -> ".join(cycle))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
