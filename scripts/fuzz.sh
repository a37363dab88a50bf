#!/usr/bin/env bash
# Runs a fuzz target for a number of seconds: fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is midi, musicxml, options, archive, playlist, settings or all (each for SECONDS, as
# many at once as there are processors: each fuzzer uses one). The targets
# are built with clang in build-fuzz; the corpus grows in
# build-fuzz/corpus/TARGET from the seeds in fuzz/corpus/TARGET, and inputs
# that crash, leak or hang are written to build-fuzz/findings/. Exits
# non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 midi|musicxml|options|archive|playlist|settings|all SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
targets=("$target")
[ "$target" = all ] && targets=(midi musicxml options archive playlist settings)

CC=clang CXX=clang++ scripts/build.sh build-fuzz -DVELMORA_FUZZ=ON -DVELMORA_GUI=OFF -DVELMORA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "no such fuzz target: $t" >&2; exit 2; }
done
mkdir -p build-fuzz/findings build-fuzz/logs
fuzz_one() {
  local t=$1
  shift
  mkdir -p "build-fuzz/corpus/$t"
  ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -dict="fuzz/$t.dict" -artifact_prefix="build-fuzz/findings/$t-" -print_final_stats=1 "$@" \
      "build-fuzz/corpus/$t" "fuzz/corpus/$t"
}

# The targets run side by side, one per processor; each one's report is
# shown when it ends.
declare -A pids
running=0
failed=0
report() {
  local t=$1 status=$2
  echo "== fuzz_$t for ${seconds} s"
  cat "build-fuzz/logs/$t.log"
  if [ "$status" -ne 0 ]; then
    echo "== fuzz_$t failed (exit status $status): its report is above, its input in build-fuzz/findings/" >&2
    failed=1
  fi
}
finish_one() {
  local status=0 ended t
  wait -n -p ended "${pids[@]}" || status=$?
  for t in "${!pids[@]}"; do
    if [ "${pids[$t]}" = "$ended" ]; then
      unset "pids[$t]"
      report "$t" "$status"
    fi
  done
  running=$((running - 1))
}
for t in "${targets[@]}"; do
  [ "$running" -ge "$(nproc)" ] && finish_one
  fuzz_one "$t" "$@" >"build-fuzz/logs/$t.log" 2>&1 &
  pids[$t]=$!
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do finish_one; done
exit $failed
