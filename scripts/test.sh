#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build (core, windows, tools), then the core again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the player under ThreadSanitizer, the installed
# tree and the Debian package, and each fuzz target for a minute (any
# finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== build (at ${SECONDS} s)"
scripts/build.sh build
echo "== tests (at ${SECONDS} s)"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 600)

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (at ${SECONDS} s)"
scripts/build.sh build-asan -DVELMORA_SANITIZE=ON -DVELMORA_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer (at ${SECONDS} s)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$(nproc)" --timeout 900)

echo "== player thread, scheduled output, export beside a load and a load beside playback with ThreadSanitizer (at ${SECONDS} s)"
scripts/build.sh build-tsan -DVELMORA_TSAN=ON -DVELMORA_GUI=OFF -DVELMORA_BENCH=OFF \
  -- PlaybackThreadTest PlaybackQueueTest PlaybackSilenceTest PlaybackChannelChangesTest control_resident_tests \
  control_export_race_tests control_load_beside_tests
# Each group must select tests: a renamed suite fails the stage instead of
# leaving it to check nothing. FluidSynth renders with one OpenMP thread
# here: libgomp's worker threads synchronise through futexes that
# ThreadSanitizer cannot see, and with one thread all rendering runs in the
# calling thread, where every access is checked.
for group in PlayerThread SampleClockQueue ScheduledPlayback ChannelChanges Resident ExportWhileLoading LoadBeside; do
  (cd build-tsan && OMP_NUM_THREADS=1 TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" \
     ctest --output-on-failure --no-tests=error -R "^$group\." --timeout 300)
done

echo "== installed tree and Debian package (at ${SECONDS} s)"
scripts/check-install.sh build

echo "== fuzz targets, a minute each, side by side (at ${SECONDS} s)"
scripts/fuzz.sh all 60 -verbosity=0
echo "== all stages passed in ${SECONDS} s"
