#!/usr/bin/env bash
# Release archive: both ZEPT.exe builds, stripped, each in a folder ready to
# copy to the car PC (with the sample ZEPT.ini and an empty phonepics\), the
# README and the car-PC owner's guide in English and in Russian as Windows
# text (UTF-8 with a byte-order mark, which Notepad reads from XP on), as
# <out>/ZEPT-<version>.zip (version from project(... VERSION ...); out: dist/).
#   tools/dist.sh [OUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out_dir="${1:-dist}"

version="$(sed -nE 's/^project\(ZEPT[[:space:]]+VERSION[[:space:]]+([0-9][0-9.]*).*/\1/p' CMakeLists.txt | head -n1)"
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt project()" >&2; exit 1; }

name="ZEPT-$version"
for f in build/win64/ZEPT.exe build/win32/ZEPT.exe docs/ZEPT.ini docs/owner-guide.txt \
         docs/owner-guide-ru.txt docs/owner-readme.txt docs/owner-readme-ru.txt; do
  [ -f "$f" ] || { echo "dist: missing $f (run ./zept build first)" >&2; exit 1; }
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# The builds keep their symbols for debugging; users get the exe without them.
for arch in win64:x86_64 win32:i686; do
  tree="${arch%%:*}"
  strip="$(command -v "${arch##*:}-w64-mingw32-strip" || command -v strip)"
  "$strip" --strip-all -o "$stage/$tree.exe" "build/$tree/ZEPT.exe"
  size=$(stat -c %s "$stage/$tree.exe")
  if [ "$size" -ge $((2 * 1024 * 1024)) ]; then
    echo "dist: $tree ZEPT.exe is $size bytes stripped, over 2 MB" >&2
    exit 1
  fi
done

mkdir -p "$out_dir"
out="$out_dir/$name.zip"
rm -f "$out"
# python3's zipfile: no dependency on the zip package. Every entry is dated
# at the build (the time of build/win64/ZEPT.exe), so the same build gives the
# same archive.
python3 - "$out" "$name" "$stage" <<'PY'
import os, sys, time, zipfile
out, name, stage = sys.argv[1:4]
version = name.split("-", 1)[1]
built = time.localtime(os.path.getmtime("build/win64/ZEPT.exe"))[:6]

def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")

# The owner's texts; the developers' guides stay in docs/ of the sources.
# The mark lets Notepad read them as UTF-8 whatever the code page.
texts = {"README.txt": "docs/owner-readme.txt", "README-ru.txt": "docs/owner-readme-ru.txt",
         "user-guide.txt": "docs/owner-guide.txt",
         "user-guide-ru.txt": "docs/owner-guide-ru.txt"}
files = []
for arc, path in texts.items():
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    files.append((arc, ("\ufeff" + crlf(text)).encode("utf-8"), 0o644))
with open("docs/ZEPT.ini", "rb") as f:
    ini = crlf(f.read().decode("ascii")).encode("ascii")

for tree in ("win32", "win64"):
    with open(os.path.join(stage, tree + ".exe"), "rb") as f:
        files.append((f"{tree}/ZEPT.exe", f.read(), 0o755))
    files.append((f"{tree}/ZEPT.ini", ini, 0o644))
    files.append((f"{tree}/phonepics/", b"", 0o755))

with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for arc, data, mode in files:
        info = zipfile.ZipInfo(f"{name}/{arc}", date_time=built)
        if arc.endswith("/"):
            info.external_attr = ((0o040000 | mode) << 16) | 0x10  # a folder, for both
            info.compress_type = zipfile.ZIP_STORED
        else:
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
PY
echo "dist: $out"
python3 -m zipfile -l "$out"
