#!/bin/sh
# The programs' answers to --help, --version and an unknown switch: exit
# status and where the text goes; Qt's options left to Qt. Usage: programs_answer.sh VELMORA VELMORA_DUMP
velmora=$1 dump=$2
fail() { echo "FAILED: $*"; exit 1; }
out=$("$velmora" --help) || fail "velmora --help exit $?"
echo "$out" | grep -q "^usage: velmora" || fail "velmora --help text"
out=$("$velmora" --version) || fail "velmora --version exit $?"
echo "$out" | grep -Eq "^velmora [0-9]+\.[0-9]+" || fail "velmora --version text: $out"
"$velmora" --no-such-switch >/dev/null 2>/tmp/velmora-answer.$$; rc=$?
[ $rc -eq 2 ] || fail "velmora unknown switch exit $rc"
head -1 /tmp/velmora-answer.$$ | grep -q "^velmora: unknown option '--no-such-switch'" || fail "one-line error"
grep -q "^usage: velmora" /tmp/velmora-answer.$$ || fail "usage after the error"
# Qt's own options go to Qt: -platform offscreen gives a window system
# without a display, and our parser never sees them.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$velmora" -platform offscreen -style Fusion -reverse \
  /nonexistent/song.mid -T >/dev/null 2>/tmp/velmora-answer.$$; rc=$?
[ $rc -eq 1 ] || fail "velmora with Qt options exit $rc: $(cat /tmp/velmora-answer.$$)"
grep -q 'could not be loaded' /tmp/velmora-answer.$$ || fail "Qt options: $(cat /tmp/velmora-answer.$$)"
rm -f /tmp/velmora-answer.$$
out=$("$dump" --help) || fail "velmora-dump --help exit $?"
echo "$out" | grep -q "^usage: velmora-dump" || fail "velmora-dump --help text"
"$dump" --no-such-switch >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "velmora-dump unknown switch exit $rc"
echo "all answers as expected"
