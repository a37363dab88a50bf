#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, when some are missing.
set -euo pipefail
packages=(cmake g++ pkg-config ninja-build qt6-base-dev libfluidsynth-dev fluid-soundfont-gm libzip-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3 python3-mido xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
