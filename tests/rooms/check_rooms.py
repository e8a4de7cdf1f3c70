#!/usr/bin/env python3
"""Checks that every include between the rooms of src/ points down.

The rooms and what each may use are read from the zept_room() calls of
src/CMakeLists.txt, so the build and this check state one graph. On top of
that graph three rules hold whatever it says: nothing below app/ includes
app/, only win32/ folders include <windows.h>, and no file of a room
includes the room's chief header (app/Unit1.h, link/Hardware.h): those are
for users outside the room, and inside it they would hide what a file uses.

Usage: check_rooms.py SRC_DIR [--graph]
Exit status 1 lists every include that breaks a rule.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
ROOM_CALL = re.compile(r'^zept_room\((\w+)((?:\s+USES)?[^)]*)\)', re.M)
# Each room's chief header, which includes the room's headers for the rooms
# above it.
CHIEF = {"app": "app/Unit1.h", "link": "link/Hardware.h"}


def read_graph(src):
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    uses = {}
    for room, rest in ROOM_CALL.findall(text):
        words = rest.split()
        uses[room] = {w[len("zept_"):] for w in words if w.startswith("zept_")}
    if not uses:
        sys.exit("check_rooms: no zept_room() calls in src/CMakeLists.txt")
    # A room sees what it uses and, through them, everything below.
    reach = {}

    def below(room, seen=()):
        if room in reach:
            return reach[room]
        if room in seen:
            sys.exit("check_rooms: rooms use each other in a circle: " +
                     " -> ".join(seen + (room,)))
        out = set()
        for used in uses.get(room, ()):
            out |= {used} | below(used, seen + (room,))
        reach[room] = out
        return out

    for room in uses:
        below(room)
    return uses, reach


def room_of(rel):
    return rel.split("/", 1)[0]


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    src = os.path.abspath(argv[1])
    uses, reach = read_graph(src)
    faults = []
    edges = {}
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".rc", ".in")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            room = room_of(rel)
            if room not in uses:
                if name.endswith((".h", ".cpp")):
                    faults.append(f"{rel}: folder {room}/ is no room of src/CMakeLists.txt")
                continue
            in_win32 = "/win32/" in rel
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                kind, target = match.groups()
                line = text.count("\n", 0, match.start()) + 1
                where = f"{rel}:{line}"
                if kind == "<":
                    if target.lower() == "windows.h" and not in_win32:
                        faults.append(f"{where}: <windows.h> outside a win32/ folder")
                    continue
                if "/" not in target:
                    continue  # a file beside this one (generated resources)
                if target.startswith("."):
                    # "../app/Unit1.h" is found beside the file: name it from src/.
                    target = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                other = room_of(target)
                if other == room and target == CHIEF.get(room) and rel != target:
                    faults.append(f"{where}: {room}/ includes its own chief header {target}")
                    continue
                if other not in uses or other == room:
                    continue
                edges.setdefault(room, set()).add(other)
                if other == "app":
                    faults.append(f"{where}: {room}/ includes {target} from app/")
                elif other not in reach[room]:
                    faults.append(f"{where}: {room}/ includes {target}, but {room} "
                                  f"does not use {other}")
    if "--graph" in argv:
        for room in sorted(edges):
            print(f"{room:9s} -> {', '.join(sorted(edges[room]))}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_rooms: {len(faults)} include(s) against the rooms' order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
