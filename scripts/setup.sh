#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, when some are missing.
set -euo pipefail
packages=(cmake g++ pkg-config ninja-build qt6-base-dev libfluidsynth-dev fluid-soundfont-gm libzip-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3 python3-mido xvfb xauth xdotool clang clang-format
          desktop-file-utils appstream shared-mime-info dpkg-dev file groff-base dbus-daemon playerctl)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
updated=no
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  if [ $updated = no ]; then
    $SUDO apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
install_missing "${packages[@]}"
# The fuzz targets need clang's runtime libraries (libFuzzer and the
# sanitizers), which come in a package named after clang's version.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
