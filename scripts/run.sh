#!/usr/bin/env bash
# Installs what is missing, builds, and runs Velmora on the given song, or on
# the bundled example song.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
song="${1:-$root/examples/little-waltz.mid}"
exec "$root/build/src/app/velmora" "$song"
