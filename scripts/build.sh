#!/usr/bin/env bash
# Configures and builds one build folder:
#   build.sh FOLDER [cmake options...] [-- TARGET...]
# Without targets everything is built. The configure step's report is shown
# when it fails or warns; its routine lines are not.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
options=() targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  options+=("$1"); shift
done
if ! report=$(cmake -S . -B "$dir" -G Ninja "${options[@]}" 2>&1); then
  echo "$report" >&2
  echo "build.sh: configuring $dir failed" >&2
  exit 1
fi
if grep -q "CMake Warning\|CMake Deprecation" <<<"$report"; then echo "$report" >&2; fi
cmake --build "$dir" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
