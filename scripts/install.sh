#!/usr/bin/env bash
# Builds Velmora and installs it as the Debian package "velmora": the
# programs, the application-menu entry, the file types it opens, the icon and
# the manual pages. Remove it again with: sudo apt remove velmora
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=OFF
rm -f build-release/velmora_*.deb
(cd build-release && cpack -G DEB >/dev/null)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y ./build-release/velmora_*.deb
echo "Installed: run velmora, or open a song from the file manager."
