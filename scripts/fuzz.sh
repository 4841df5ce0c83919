#!/usr/bin/env bash
# Builds and runs one fuzz target: fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is reply, profile or gbk. SECONDS bounds the run; 0 runs without a time limit (then give
# for example -runs=10000000). Starts from the seed corpus in fuzz/corpus/TARGET; new inputs and any
# crashing input stay in the build folder. Exits non-zero on any finding.
# The build folder is ${QUORVEL_BUILD_PREFIX:-build}-fuzz (clang, AddressSanitizer, UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
seconds=$2
shift 2
build="$root/${QUORVEL_BUILD_PREFIX:-build}-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_FUZZ=ON -DQUORVEL_GUI=OFF -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target" >/dev/null
work="$build/fuzz/corpus-$target"
artifacts="$build/fuzz/artifacts-$target/"
mkdir -p "$work" "$artifacts"
limit=()
if [ "$seconds" -gt 0 ]; then
    limit=(-max_total_time="$seconds")
fi
echo "fuzz_$target: ${seconds}s $*"
"$build/fuzz/fuzz_$target" "${limit[@]}" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts" "$@" \
    "$work" "$root/fuzz/corpus/$target"
