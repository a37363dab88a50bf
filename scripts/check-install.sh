#!/usr/bin/env bash
# Checks what an installation gives a desktop: installs the build folder
# (default: build) into a temporary DESTDIR, runs the installed programs,
# validates the desktop, metainfo and MIME files and the manual pages with
# their standard tools, then builds the Debian package and unpacks the very
# package this build made into a throwaway root: it must hold the same files
# as the installed tree, its programs must run from there, and its
# dependencies must have been computed. Nothing is installed on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail() { echo "check-install: $*" >&2; exit 1; }
dest=$(mktemp -d)
mime=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$dest" "$mime" "$root"' EXIT
id=org.velmora.Velmora

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
"$dest/usr/bin/velmora" --version
"$dest/usr/bin/velmora-dump" --help >/dev/null
for f in applications/$id.desktop metainfo/$id.metainfo.xml mime/packages/$id.xml \
         icons/hicolor/scalable/apps/$id.svg icons/hicolor/48x48/apps/$id.png icons/hicolor/256x256/apps/$id.png \
         man/man1/velmora.1 man/man1/velmora-dump.1; do
  [ -s "$dest/usr/share/$f" ] || fail "not installed: /usr/share/$f"
done

desktop-file-validate "$dest/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml"
mkdir -p "$mime/packages"
cp "$dest/usr/share/mime/packages/$id.xml" "$mime/packages/"
report=$(update-mime-database "$mime" 2>&1 | grep -E "Error|Warning|Unknown|invalid" || true)
[ -z "$report" ] || fail "MIME package: $report"
for glob in '*.rmi' '*.musicxml' '*.mxl' '*.mscz'; do
  grep -qF ":$glob" "$mime/globs2" || fail "MIME package lacks $glob"
done
for page in velmora velmora-dump; do
  report=$(groff -t -man -Tutf8 -ww -z "$dest/usr/share/man/man1/$page.1" 2>&1)
  [ -z "$report" ] || fail "manual page $page: $report"
done
echo "installed tree: programs run, desktop, metainfo, MIME and manual pages valid"

# Packages left by earlier runs must not stand in for this build's.
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
shopt -s nullglob
debs=("$build"/velmora_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages, expected one"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libfluidsynth3 libqt6widgets6 libzip4 "fluid-soundfont-gm | sf2-soundfont-gm"; do
  echo "$depends" | grep -q "$lib" || fail "package dependencies lack $lib: $depends"
done
dpkg-deb -x "$deb" "$root"
listing() { (cd "$1" && find . -type f -o -type l | sort); }
missing=$(comm -23 <(listing "$dest") <(listing "$root"))
[ -z "$missing" ] || fail "package lacks files of the installed tree: $missing"
"$root/usr/bin/velmora" --version >/dev/null
"$root/usr/bin/velmora-dump" --help >/dev/null
echo "package $deb: dependencies computed, holds the installed tree, its programs run"
