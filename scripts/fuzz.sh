#!/usr/bin/env bash
# Runs a fuzz target for a number of seconds: fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is midi, musicxml, options, archive or all (each in turn). The
# targets are built with clang in build-fuzz; the corpus grows in
# build-fuzz/corpus/TARGET from the seeds in fuzz/corpus/TARGET, and inputs
# that crash, leak or hang are written to build-fuzz/findings/. Exits non-zero
# on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 midi|musicxml|options|archive|all SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
targets=("$target")
[ "$target" = all ] && targets=(midi musicxml options archive)

CC=clang CXX=clang++ scripts/build.sh build-fuzz -DVELMORA_FUZZ=ON -DVELMORA_GUI=OFF -DVELMORA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "no such fuzz target: $t" >&2; exit 2; }
  mkdir -p "build-fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds} s"
  ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -dict="fuzz/$t.dict" -artifact_prefix="build-fuzz/findings/$t-" -print_final_stats=1 "$@" \
      "build-fuzz/corpus/$t" "fuzz/corpus/$t"
done
