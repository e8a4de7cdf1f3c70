#!/usr/bin/env python3
"""Makes the release archive with tools/dist.sh into a scratch folder and
checks its layout: the folders and files a user gets, Windows line ends, both
executables stripped, under 2 MB and of the right machine, every entry dated
at the build, and a README and a guide for the car PC's owner in English and
in Russian (UTF-8 with its byte-order mark, which Notepad reads on XP too):
each guide quotes every text ZEPT can show in its language (the string
table of src/app/win32/ZEPT.rc.in and the status texts of src/app/Status.cpp,
read from the sources), explains every key of the sample ZEPT.ini and
nothing of the source tree; each README names the tray's labels as that
language's Windows shows them.

    check_dist.py SOURCE_DIR SCRATCH_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

LIMIT = 2 * 1024 * 1024
MACHINES = {"win32": 0x014C, "win64": 0x8664}  # IMAGE_FILE_MACHINE_I386 / AMD64

# The texts the user reads, each UTF-8 with a byte-order mark and CR LF line
# ends: Notepad reads that as UTF-8 on every Windows from XP on, whatever the
# code page. The sources hold them as UTF-8 with LF.
GUIDES = {  # archive name: (source, language, first line)
    "README.txt": ("docs/owner-readme.txt", "en", None),
    "README-ru.txt": ("docs/owner-readme-ru.txt", "ru", None),
    "user-guide.txt": ("docs/owner-guide.txt", "en", "ZEPT user guide"),
    "user-guide-ru.txt": ("docs/owner-guide-ru.txt", "ru", "ZEPT: руководство пользователя"),
}
BOM = b"\xef\xbb\xbf"
# What the archive's reader has no use for: the sources' own files and
# Markdown that would show as markup.
FOR_DEVELOPERS = ("building.md", "architecture.md", "user-guide.md", "phonesim", "hostsim",
                  "demo.sh", "build/", "tests/", "docs/", "cmake", "Wine", "](", "```")
# Beyond the texts ZEPT shows, what each guide must speak of.
TOPICS = {
    "en": ("/findphone", "phonepics", "phonebook.txt", "phonebookMC.txt", "hardware.log.1",
           "ZEPT-info", "Device Manager", "tray", "ERRORLEVEL", "DTMF", "AT+CHLD"),
    "ru": ("/findphone", "phonepics", "phonebook.txt", "phonebookMC.txt", "hardware.log.1",
           "ZEPT-info", "Диспетчер устройств", "трее", "ERRORLEVEL", "DTMF", "AT+CHLD"),
}
CONTENTS = {"en": "Contents", "ru": "Содержание"}
README_TOPICS = {
    "en": ("win32", "COM", "phonepics", "tray", "Russian", "user-guide.txt"),
    "ru": ("win32", "COM", "phonepics", "трее", "user-guide-ru.txt"),
}
# README's words that must be the string table's own: the labels it names.
README_LABELS = ("IDS_TRAY_FIND_PHONE", "IDS_FIND_USE_PORT", "IDS_TRAY_SHOW_STATUS",
                 "IDS_TRAY_EXIT")


def string_table(rc_text):
    """{language: {id: text}} of the resource script's string tables."""
    tables = {}
    for block in re.split(r"^LANGUAGE ", rc_text, flags=re.M)[1:]:
        language = "ru" if block.startswith("LANG_RUSSIAN") else "en"
        body = re.search(r"^STRINGTABLE\s*\nBEGIN\n(.*?)^END", block, re.S | re.M)
        if not body:
            continue
        entries = tables.setdefault(language, {})
        for ident, text in re.findall(r'^\s*(IDS_\w+)\s+"((?:[^"\\]|\\.)*)"', body.group(1), re.M):
            entries[ident] = rc_unescape(text)
    return tables


# The resource compiler's escapes in a string: what the program shows.
RC_ESCAPES = {"\\": "\\", "n": "\n", "t": "\t", "r": "\r", '"': '"'}


def rc_unescape(text):
    """A string-table literal's body as ZEPT shows it: "" and \\" are a
    quote, \\\\ one backslash, \\n \\t \\r their control characters."""
    text = re.sub(r"\\(.)", lambda m: RC_ESCAPES.get(m.group(1), m.group(0)), text)
    return text.replace('""', '"')


def status_texts(status_cpp, form_h):
    """The status label's texts: those of StatusText, written as Windows-1251
    escapes, and the label's caption before the first state."""
    texts = []
    for literal in re.findall(r'"((?:\\x[0-9A-Fa-f]{2}|[ -!#-\[\]-~])+)"', status_cpp):
        if "\\x" in literal:
            raw = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), literal)
            texts.append(raw.encode("latin-1").decode("cp1251"))
    texts += re.findall(r'std::string Caption = "([^"]*)"', form_h)
    return texts


def text_pattern(text):
    """A regex for `text` as shown, its %1 ... %9 filled in (FormatText's
    rules: %% is one %, a % before anything else stays), whitespace as in a
    wrapped line. None for a text that is only placeholders and punctuation:
    it joins other texts, which are checked on their own."""
    parts, literal = [], ""
    i = 0
    while i < len(text):
        c = text[i]
        nxt = text[i + 1] if i + 1 < len(text) else ""
        if c == "%" and nxt == "%":
            literal += "%"
            i += 2
        elif c == "%" and nxt.isdigit() and nxt != "0":
            parts.append(re.escape(literal))
            parts.append(".{1,80}?")
            literal = ""
            i += 2
        else:
            literal += c
            i += 1
    parts.append(re.escape(literal))
    if not re.search(r"\w", re.sub(r"%\d", "", text)):
        return None
    return "".join(parts).replace(r"\ ", " ").replace(" ", r"\s+")


def unexplained(texts, guide):
    """The texts of `texts` that `guide` never quotes."""
    flat = re.sub(r"\s+", " ", guide)
    missing = []
    for text in texts:
        pattern = text_pattern(text)
        if pattern is not None and not re.search(pattern, flat):
            missing.append(text)
    return missing


def ini_keys(ini_text):
    """The keys of the sample ZEPT.ini, also those given only as a comment
    (";pics_path=...")."""
    return sorted(set(re.findall(r"^;?([A-Za-z_]+)=", ini_text, re.M)))


def guide_faults(arc, guide, language, ini_text, shown):
    """`shown`: the texts ZEPT shows in this guide's language."""
    faults = []
    for text in unexplained(shown, guide):
        faults.append("%s does not explain %r" % (arc, text))
    for key in ini_keys(ini_text):
        if not re.search(r"^ +%s=" % re.escape(key), guide, re.M):
            faults.append("%s does not explain the key %s" % (arc, key))
    for word in FOR_DEVELOPERS:
        if word in guide:
            faults.append("%s speaks of %r, which is for developers" % (arc, word))
    for topic in TOPICS[language]:
        if topic not in guide:
            faults.append("%s does not speak of %s" % (arc, topic))
    listed = re.search(r"^%s\n\n(.*?)\n\n\n" % CONTENTS[language], guide, re.S | re.M)
    contents = re.findall(r"^ *(\d+)\. (\S.*)$", listed.group(1), re.M) if listed else []
    if not contents:
        faults.append("%s has no contents list" % arc)
    for number, title in contents:
        if not re.search(r"^%s\. %s\n-+$" % (number, re.escape(title)), guide, re.M):
            faults.append("%s lists section %s. %s but has none" % (arc, number, title))
    return faults


def readme_faults(arc, readme, language, table):
    faults = []
    steps = re.findall(r"^(\d)\. ", readme, re.M)
    if steps != ["1", "2", "3", "4", "5", "6"]:
        faults.append("%s steps %s, want 1 to 6" % (arc, steps))
    for topic in README_TOPICS[language]:
        if topic not in readme:
            faults.append("%s does not speak of %s" % (arc, topic))
    for ident in README_LABELS:
        if table[ident] not in readme:
            faults.append("%s does not name %r as Windows shows it" % (arc, table[ident]))
    return faults


def shown_texts(source):
    """{language: [texts]}: the string table of that language and the status
    texts, which are Russian in either."""
    def text(path):
        with open(os.path.join(source, path), encoding="utf-8") as f:
            return f.read()
    tables = string_table(text("src/app/win32/ZEPT.rc.in"))
    status = status_texts(text("src/app/Status.cpp"), text("src/app/Form.h"))
    return tables, {lang: list(table.values()) + status for lang, table in tables.items()}


def pe_facts(data):
    """Machine type and section names of a PE image."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    machine, sections, _, symtab, nsyms, optsize = struct.unpack_from("<HHIIIH", data, pe + 4)
    first = pe + 24 + optsize
    names = []
    strings = symtab + nsyms * 18
    for i in range(sections):
        raw = data[first + 40 * i:first + 40 * i + 8].rstrip(b"\0").decode("ascii", "replace")
        if raw.startswith("/") and symtab:  # long name in the string table
            off = strings + int(raw[1:])
            raw = data[off:data.index(b"\0", off)].decode("ascii", "replace")
        names.append(raw)
    return machine, names, nsyms


def check(zip_path, name, built, source):
    faults = []
    tables, shown = shown_texts(source)
    with zipfile.ZipFile(zip_path) as z:
        infos = {i.filename: i for i in z.infolist()}
        want = {f"{name}/{arc}" for arc in GUIDES}
        for tree in MACHINES:
            want |= {f"{name}/{tree}/ZEPT.exe", f"{name}/{tree}/ZEPT.ini",
                     f"{name}/{tree}/phonepics/"}
        if set(infos) != want:
            faults.append("entries %s, want %s" % (sorted(infos), sorted(want)))
            return faults
        for arc, info in infos.items():
            if info.date_time[:5] != built[:5]:
                faults.append("%s dated %s, not at the build %s" % (arc, info.date_time, built))
            if arc.endswith("/"):
                if not info.is_dir() or info.file_size:
                    faults.append(arc + " is not an empty folder")
                continue
            data = z.read(arc)
            if arc.endswith((".txt", ".ini")):
                if re.search(rb"(?<!\r)\n", data) or not data.endswith(b"\r\n"):
                    faults.append(arc + " has line ends other than CR LF")
        ini = z.read(f"{name}/win32/ZEPT.ini").decode("ascii")
        for arc, (path, language, first_line) in GUIDES.items():
            raw = z.read(f"{name}/{arc}")
            if not raw.startswith(BOM):
                faults.append(arc + " is not UTF-8 with its byte-order mark")
                continue
            try:
                text = raw[len(BOM):].decode("utf-8").replace("\r\n", "\n")
            except UnicodeDecodeError as e:
                faults.append("%s is not UTF-8: %s" % (arc, e))
                continue
            with open(os.path.join(source, path), encoding="utf-8") as f:
                if text != f.read().replace("@VERSION@", name.split("-", 1)[1]):
                    faults.append("%s is not %s as written" % (arc, path))
            if first_line is None:
                first_line = "ZEPT %s: " % name.split("-", 1)[1]
                if not text.startswith(first_line):
                    faults.append("%s does not begin with %r" % (arc, first_line))
                faults += readme_faults(arc, text, language, tables[language])
            else:
                if not text.startswith(first_line + "\n"):
                    faults.append("%s does not begin with %r" % (arc, first_line))
                faults += guide_faults(arc, text, language, ini, shown[language])
        for tree, machine in MACHINES.items():
            exe = z.read(f"{name}/{tree}/ZEPT.exe")
            if len(exe) >= LIMIT:
                faults.append("%s/ZEPT.exe is %d bytes, not under 2 MB" % (tree, len(exe)))
            got, sections, symbols = pe_facts(exe)
            if got != machine:
                faults.append("%s/ZEPT.exe is for machine %#x" % (tree, got))
            debug = [s for s in sections if s.startswith(".debug")]
            if debug or symbols:
                faults.append("%s/ZEPT.exe is not stripped: %s" % (tree, debug or "symbols"))
            if ".rsrc" not in sections:
                faults.append("%s/ZEPT.exe lost its resources" % tree)
            print("%s/ZEPT.exe: %d bytes, sections %s" % (tree, len(exe), " ".join(sections)))
    return faults


def main(source, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    subprocess.run([os.path.join(source, "tools", "dist.sh"), scratch], cwd=source, check=True)
    zips = [f for f in os.listdir(scratch) if f.endswith(".zip")]
    if len(zips) != 1:
        print("FAIL: want one archive, found %s" % zips)
        return 1
    name = zips[0][:-4]
    built = time.localtime(os.path.getmtime(os.path.join(source, "build", "win64", "ZEPT.exe")))[:6]
    faults = check(os.path.join(scratch, zips[0]), name, built, source)
    for f in faults:
        print("FAIL: " + f)
    shutil.rmtree(scratch, ignore_errors=True)
    if not faults:
        print("archive layout ok: " + zips[0])
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
