#!/usr/bin/env bash
# Installs what the build, the tool and the tests need on Debian 12 (run as root). Idempotent:
# packages already present are not fetched again. setup.sh run installs only what the run command
# needs (a quarter less to fetch on a fresh machine: no clang, test libraries, brokers or packaging tools).
set -euo pipefail
# The run command: build tools, the programs' libraries, the CJK font, Xvfb for a headless start.
packages=(cmake ninja-build ccache g++ pkg-config qt6-base-dev libgl-dev libudev-dev fonts-wqy-microhei
          qt6-translations-l10n xvfb xauth
          libqcustomplot-dev                      # the log viewer's plot
          libmosquitto-dev                        # MQTT publishing
          libprotobuf-c-dev protobuf-c-compiler   # Sparkplug B payloads
          libtomlplusplus-dev libsystemd-dev)     # the multi-line configuration file; the service's notifications
if [ "${1:-}" != run ]; then
    packages+=(libgtest-dev libgmock-dev socat clang libclang-rt-14-dev lld python3 mbpoll
               ser2net                            # a serial device server for the network-line tests
               mosquitto mosquitto-clients        # a real broker for the MQTT tests
               help2man dpkg-dev file lintian desktop-file-utils appstream man-db) # the Debian package and its checks
fi
# Node.js and npm for the independent Sparkplug decoder of the tests (its package is installed into
# the build folder by the tests); Debian's npm only where no npm is on the path already.
if [ "${1:-}" != run ] && ! command -v npm >/dev/null; then
    packages+=(npm)
fi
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
