#!/usr/bin/env python3
"""Checks that a Windows executable is a GUI program importing only DLLs that
every Windows 7 SP1, 10 and 11 machine has.

    check_imports.py OBJDUMP EXE
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "version.dll", "winmm.dll", "ws2_32.dll",
}


def main(objdump, exe):
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                         text=True).stdout
    dlls = sorted({m.lower() for m in re.findall(r"DLL Name:\s*(\S+)", out)})
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", out, re.M)
    print("imports: " + ", ".join(dlls))
    print("subsystem: " + (subsystem.group(1) if subsystem else "?"))
    foreign = [d for d in dlls if d not in SYSTEM_DLLS]
    ok = True
    if not dlls:
        print("FAIL: no import table found")
        ok = False
    if foreign:
        print("FAIL: not a system DLL: " + ", ".join(foreign))
        ok = False
    if not subsystem or "Windows GUI" not in subsystem.group(1):
        print("FAIL: not a GUI-subsystem program")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
