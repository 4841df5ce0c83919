#!/usr/bin/env bash
# A cold build of the programs the run command starts, as on a fresh clone: a new build folder
# configured as the run command configures a fresh one, ccache off, and built in the run command's
# order: the window and the simulator, then the rest. Prints the wall time of the configure, of the
# build up to the window and of the whole build, their CPU time (compilers and linkers; on a machine
# shared with other work it says more than the wall time), the steps and the slowest of them.
#   bench/coldbuild.sh [CMAKE OPTIONS...]    extra options, to compare another configuration
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
first=$(sed -n 's/^first="\(.*\)"$/\1/p' "$root/scripts/run.sh")
rest=$(sed -n 's/^rest="\(.*\)"$/\1/p' "$root/scripts/run.sh")
fresh=$(sed -n 's/^fresh="\(.*\)"$/\1/p' "$root/scripts/run.sh")
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-coldbuild.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export CCACHE_DISABLE=1

# CPU seconds (user + system) of the finished children of this shell, from what "times" wrote (it
# runs in this shell itself: in a command substitution it would see the subshell's children).
cpu_seconds() {
    tail -n 1 "$1" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } print t }'
}

t0=$(date +%s.%N)
# shellcheck disable=SC2086 # one option per word
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $fresh "$@" >/dev/null
t1=$(date +%s.%N)
times >"$dir/cpu-before"
# shellcheck disable=SC2086 # one target per word
ninja -C "$dir" -j "$(nproc)" $first >/dev/null
t2=$(date +%s.%N)
times >"$dir/cpu-window"
# shellcheck disable=SC2086 # one target per word
ninja -C "$dir" -j "$(nproc)" $rest >/dev/null
t3=$(date +%s.%N)
times >"$dir/cpu-after"
cpu1=$(cpu_seconds "$dir/cpu-before")
cpuw=$(cpu_seconds "$dir/cpu-window")
cpu2=$(cpu_seconds "$dir/cpu-after")

steps=$(($(wc -l <"$dir/.ninja_log") - 1))
awk -v a="$t0" -v c="$t1" -v w="$t2" -v e="$t3" -v u1="$cpu1" -v uw="$cpuw" -v u2="$cpu2" -v n="$steps" \
    -v j="$(nproc)" -v first="$first" 'BEGIN {
    printf "coldbuild_configure_s %.1f\n", c - a
    printf "coldbuild_window_wall_s %.1f  (%s)\n", w - c, first
    printf "coldbuild_window_cpu_s %.1f\n", uw - u1
    printf "coldbuild_build_wall_s %.1f  (%d steps, -j %d)\n", e - c, n, j
    printf "coldbuild_build_cpu_s %.1f\n", u2 - u1
    printf "coldbuild_to_window_wall_s %.1f  (configure and build up to the window)\n", w - a
}'
echo "slowest steps (wall s):"
awk -F'\t' 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$dir/.ninja_log" | sort -rn | sed -n 1,8p
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
