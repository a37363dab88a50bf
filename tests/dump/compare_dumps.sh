#!/bin/sh
# Compares what two builds of velmora-dump print for every song file of the
# project: tests/data, the fuzz corpora and examples/.
#   compare_dumps.sh BEFORE AFTER [SOURCE_DIR]
# BEFORE and AFTER are velmora-dump programs (for example the one of the
# commit a change started from, and the one of the change). The fuzz corpora
# hold files without extensions: each is read under the extension of its
# corpus. Prints one line per file whose output or exit status differs and
# exits 1 when any does, else 0.
set -u
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
before=$(absolute "$1")
after=$(absolute "$2")
src=${3:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file extension-to-read-as
list() {
  find "$src/tests/data" "$src/examples" -type f | while read -r f; do
    case $(printf '%s' "$f" | tr 'A-Z' 'a-z') in
      *.mid|*.midi|*.kar|*.rmi|*.xml|*.musicxml|*.mxl|*.mscz) printf '%s\t\n' "$f" ;;
    esac
  done
  for pair in midi:.mid musicxml:.musicxml archive:.mxl; do
    dir=$src/fuzz/corpus/${pair%%:*}
    [ -d "$dir" ] || continue
    find "$dir" -type f | while read -r f; do printf '%s\t%s\n' "$f" "${pair#*:}"; done
  done
}

differ=0 count=0
list | sort > "$work/files"
while IFS="$(printf '\t')" read -r file ext; do
  count=$((count + 1))
  if [ -n "$ext" ]; then
    # A copy under the corpus's extension, in a folder of its own.
    mkdir -p "$work/in/$count"
    input=$work/in/$count/input$ext
    cp "$file" "$input"
  else
    input=$file
  fi
  # Each run in a folder of its own: a DumpData.bin there is written to.
  mkdir -p "$work/run"
  (cd "$work/run" && "$before" "$input" > "$work/before.out" 2>&1); b=$?
  (cd "$work/run" && "$after" "$input" > "$work/after.out" 2>&1); a=$?
  if [ $b -ne $a ] || ! cmp -s "$work/before.out" "$work/after.out"; then
    differ=$((differ + 1))
    echo "differs: ${file#$src/} (exit $b -> $a)"
    diff "$work/before.out" "$work/after.out" | head -n 6 | sed 's/^/    /'
  fi
done < "$work/files"
echo "$count files, $differ differ"
[ $differ -eq 0 ]
