#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: each fuzz target for a bounded time, the core and
# page tests, the Debian package (lintian, installed, used and removed), the core tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and every test under ThreadSanitizer. Any finding fails.
#
# Build folders: build, build-package, build-asan, build-tsan, build-fuzz; QUORVEL_BUILD_PREFIX replaces "build".
# QUORVEL_FUZZ_SECONDS sets the time per fuzz target (default 45).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
prefix=${QUORVEL_BUILD_PREFIX:-build}
bash scripts/setup.sh

# Fuzz targets first, so that the last test-runner output is ctest's summary.
mkdir -p "$prefix-fuzz"
for target in reply profile gbk; do
    log="$prefix-fuzz/fuzz_$target.log"
    if ! QUORVEL_BUILD_PREFIX="$prefix" bash scripts/fuzz.sh "$target" "${QUORVEL_FUZZ_SECONDS:-45}" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target: finding; the input is in $prefix-fuzz/fuzz/artifacts-$target/"
        exit 1
    fi
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
done

bash scripts/build.sh "$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=ON
(cd "$prefix" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2)

# The Debian package: made and passed by lintian, then installed, used and removed again.
QUORVEL_BUILD_PREFIX="$prefix" bash scripts/package.sh
bash tests/checkpackage.sh "$(ls -t dist/quorvel_*_"$(dpkg --print-architecture)".deb | head -n 1)"

bash scripts/build.sh "$prefix-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
(cd "$prefix-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j 2)

# Every test again under ThreadSanitizer: the engine's workers, and every page worker (search,
# read-all/write-all, monitor, acquisition, trim, delays) with the cable pulls. die_after_fork=0:
# Qt starts a child process (QProcess) by a fork that shares the parent's memory until the exec,
# so the sanitizer's after-fork mark reaches the parent too, which then refuses its next thread.
bash scripts/build.sh "$prefix-tsan" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1 -fno-omit-frame-pointer"
(cd "$prefix-tsan" && QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS="suppressions=$root/tsan.supp halt_on_error=1 second_deadlock_stack=1 die_after_fork=0" ctest --output-on-failure -j 2)
