#!/bin/sh
# Checks that every C++ source of the project is laid out as .clang-format
# says: check_format.sh SOURCE_DIR [CLANG_FORMAT]. Lists the files that
# differ (clang-format -i FILE lays one out) and exits 1 when any does.
set -eu
root=$1
tool=${2:-clang-format}
command -v "$tool" >/dev/null 2>&1 || { echo "check_format: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
cd "$root"
status=0
for f in $(find src tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) | sort); do
  if ! "$tool" --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not laid out as .clang-format says: $f"
    status=1
  fi
done
exit $status
