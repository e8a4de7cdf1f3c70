#!/usr/bin/env bash
# Release archive: both ZEPT.exe builds, the sample ZEPT.ini and the user guide,
# as dist/ZEPT-<version>.zip (version from project(... VERSION ...)).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

version="$(sed -nE 's/^project\(ZEPT[[:space:]]+VERSION[[:space:]]+([0-9][0-9.]*).*/\1/p' CMakeLists.txt | head -n1)"
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt project()" >&2; exit 1; }

name="ZEPT-$version"
for f in build/win64/ZEPT.exe build/win32/ZEPT.exe docs/ZEPT.ini docs/user-guide.md; do
  [ -f "$f" ] || { echo "dist: missing $f (run ./zept build first)" >&2; exit 1; }
done

mkdir -p dist
out="dist/$name.zip"
rm -f "$out"
# python3's zipfile: no dependency on the zip package, and the entries get fixed
# times and modes so the same inputs give the same archive.
python3 - "$out" "$name" <<'PY'
import sys, zipfile
out, name = sys.argv[1], sys.argv[2]
readme = (
    "ZEPT {v}\r\n\r\n"
    "win64\\ZEPT.exe  for 64-bit Windows\r\n"
    "win32\\ZEPT.exe  for 32-bit Windows\r\n"
    "ZEPT.ini        commented sample configuration: copy it beside ZEPT.exe\r\n"
    "user-guide.md   installing, configuration, pictures, phonebook files,\r\n"
    "                status texts, troubleshooting\r\n"
).format(v=name.split("-", 1)[1])
entries = [
    ("win64/ZEPT.exe", "build/win64/ZEPT.exe", 0o755),
    ("win32/ZEPT.exe", "build/win32/ZEPT.exe", 0o755),
    ("ZEPT.ini", "docs/ZEPT.ini", 0o644),
    ("user-guide.md", "docs/user-guide.md", 0o644),
]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    def add(arc, data, mode):
        info = zipfile.ZipInfo(f"{name}/{arc}", date_time=(2010, 1, 1, 0, 0, 0))
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
    for arc, src, mode in entries:
        with open(src, "rb") as f:
            add(arc, f.read(), mode)
    add("README.txt", readme.encode("ascii"), 0o644)
PY
echo "dist: $out"
python3 -m zipfile -l "$out"
