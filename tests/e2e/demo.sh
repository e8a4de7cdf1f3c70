#!/usr/bin/env bash
# ./zept demo: ZEPT.exe under Wine with the simulated phone and host.
# Options go to demo.py (--out DIR, --win64 DIR, --native DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec python3 "$here/demo.py" "$@"
