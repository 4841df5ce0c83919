#!/usr/bin/env bash
# Installs what the build, the tool and the tests need on Debian 12 (run as root). Idempotent:
# packages already present are not fetched again.
set -euo pipefail
packages=(cmake ninja-build ccache g++ pkg-config qt6-base-dev libgl-dev libudev-dev libgtest-dev libgmock-dev
          socat xvfb xauth fonts-wqy-microhei clang libclang-rt-14-dev python3 mbpoll qt6-translations-l10n
          libqcustomplot-dev                      # the log viewer's plot
          ser2net                                 # a serial device server for the network-line tests
          libmosquitto-dev mosquitto mosquitto-clients # MQTT publishing; a real broker for its tests
          libtomlplusplus-dev libsystemd-dev)     # the multi-line configuration file; the service's notifications
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
