#!/usr/bin/env bash
# Sets up, builds and starts the tool. Without an instrument attached it starts the simulated
# instrument bus (stations 1, 3 and 5) and links it as COM1 in the tool's working folder run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh run
# Only the programs this starts or the window starts, the window and the simulator first: the
# window comes up while the trace and log viewers, the command line and the terminal trace viewer the
# README starts from build/ are still being built (the test command builds the tests and benchmarks).
first="quorvel quorvel-sim"
rest="quorvel-traceview quorvel-logview quorvel-cli quorvel-trace"
# A fresh build folder is configured without the tests and benchmarks, whose libraries the run's
# set-up leaves out (the test command turns them on in the same folder; the programs stay built), as a
# unity build and with line tables only as debug information.
fresh="-DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF -DQUORVEL_UNITY=ON -DQUORVEL_LINE_TABLES=ON"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# shellcheck disable=SC2206 # one option per word
[ -f build/CMakeCache.txt ] || options+=($fresh)
echo "Building $first (the first build takes a few minutes)..."
QUORVEL_TARGETS="$first" bash scripts/build.sh build "${options[@]}"
if [ -x "$root/build/quorvel" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start a desktop session, or run under Xvfb: xvfb-run -a bash scripts/run.sh"
    exit 1
fi
if [ -x "$root/build/quorvel" ]; then
    # The rest beside the window, at a low priority so that the window stays quick, in a process
    # group of its own that ends with this script; the terminal says when it is done.
    rest_log="$root/build/run-rest.log"
    # shellcheck disable=SC2016 # expanded by the inner shell
    setsid bash -c 'if QUORVEL_TARGETS="$1" nice -n 15 bash scripts/build.sh build >"$2" 2>&1; then
                        echo "Built $1."
                    else
                        echo "Building $1 failed; see $2"
                    fi' rest-build "$rest" "$rest_log" &
    rest_build=$!
else
    QUORVEL_TARGETS="$rest" bash scripts/build.sh build
    rest_build=
fi
work="$root/run"
mkdir -p "$work/ports"
# A first run in the working folder starts on COM1, where the simulated bus is linked.
if [ ! -e "$work/Confige.cfg" ]; then
    printf '[通讯参数]\r\n串口号=1\r\n' | iconv -f UTF-8 -t GBK > "$work/Confige.cfg"
fi
"$root/build/quorvel-sim" --link "$work/ports/COM1" --stations 1,3,5 --check-baud --quiet &
sim=$!
trap 'kill $sim 2>/dev/null || true; [ -z "$rest_build" ] || kill -- -"$rest_build" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$work/ports/COM1" ] && break; sleep 0.1; done
cd "$work"
if [ -x "$root/build/quorvel" ]; then
    "$root/build/quorvel"
else
    echo "Simulated bus on $work/ports/COM1; try: $root/build/quorvel-cli --port COM1 search 5"
    "$root/build/quorvel-cli" --port COM1 search 5
fi
