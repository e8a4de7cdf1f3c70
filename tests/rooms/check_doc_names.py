#!/usr/bin/env python3
"""Checks that the code names a document gives in backticks exist.

A code name is a span in backticks that is
- an identifier, perhaps qualified (`TComPort::Setup`) or written as a call
  (`SyncState(form, thread)`): each of its parts must occur as a whole word
  in some file under the roots. Words of capitals and digits alone (`RING`,
  `ME`, `DIAL89161234567`) are the phone's and the host's texts, not names of
  the code, and are passed over;
- a path (`link/Transport.cpp`, `platform/`, `src/CMakeLists.txt`,
  `win32/Win32Error.h`): a file or folder under a root, or under the root's
  parent, that ends with it, or a path from the project's folder (the first
  root's parent: `tests/rooms/`);
- a file name with an extension (`phonebook.txt`): such a file, or the name
  in the text of the sources (a file the program writes).
Anything else (AT commands, replies, command lines, placeholders such as
`zept_<room>`) is prose.

Usage: check_doc_names.py DOC ROOT [ROOT ...]
Exit status 1 lists every name that is not there.
"""
import os
import re
import sys

SPAN = re.compile(r"`([^`\n]+)`")
IDENT = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)(\(.*\))?$")
PATH = re.compile(r"^[A-Za-z0-9_.]+(?:/[A-Za-z0-9_.]+)*/?$")
CAPITALS = re.compile(r"^[A-Z0-9]+$")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def index(roots):
    """Every file and folder under the roots (relative to their parents too),
    every word of their text, and the text itself."""
    entries, words, texts = set(), set(), []
    for root in roots:
        root = os.path.abspath(root)
        parent = os.path.dirname(root)
        for folder, _, files in os.walk(root):
            for base in (root, parent):
                rel = os.path.relpath(folder, base).replace(os.sep, "/")
                if rel != ".":
                    entries.add(rel + "/")
            for name in files:
                path = os.path.join(folder, name)
                for base in (root, parent):
                    entries.add(os.path.relpath(path, base).replace(os.sep, "/"))
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                texts.append(text)
                words.update(WORD.findall(text))
    return entries, words, "\n".join(texts)


def missing_names(doc_text, roots):
    entries, words, text = index(roots)
    project = os.path.dirname(os.path.abspath(roots[0]))

    def has_path(path):
        return (any(e == path or e.endswith("/" + path) for e in entries) or
                os.path.exists(os.path.join(project, path)))

    missing = []
    for span in sorted(set(SPAN.findall(doc_text))):
        ident = IDENT.match(span)
        if ident and "." not in span:
            name = ident.group(1)
            if CAPITALS.match(name):
                continue
            if not all(part in words for part in name.split("::")):
                missing.append(span)
        elif PATH.match(span) and "/" in span:
            if not has_path(span):
                missing.append(span)
        elif PATH.match(span) and re.search(r"\.[A-Za-z0-9]+$", span):
            if not has_path(span) and span not in text:
                missing.append(span)
    return missing


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        doc_text = f.read()
    missing = missing_names(doc_text, argv[2:])
    for name in missing:
        print(f"{os.path.basename(argv[1])}: `{name}` is not in the code")
    if missing:
        print(f"check_doc_names: {len(missing)} name(s) not found")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
