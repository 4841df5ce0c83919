#!/usr/bin/env bash
# The run command builds only the programs it starts: nothing of the tests, benchmarks or fuzz
# targets is an input of them. runtargets.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
programs=$(sed -n 's/^\(first\|rest\)="\(.*\)"$/\2/p' "$root/scripts/run.sh" | tr '\n' ' ')
if [ -z "$programs" ]; then
    echo "scripts/run.sh names no programs"
    exit 1
fi
# Every program the README starts from build/ is one the run command builds.
for named in $(grep -o 'build/quorvel[a-z-]*' "$root/README.md" | sed 's|build/||' | sort -u); do
    if ! grep -qw -- "$named" <<<"$programs"; then
        echo "the README starts build/$named, which the run command does not build"
        exit 1
    fi
done
# shellcheck disable=SC2086 # one target per word
inputs=$(ninja -C "$build" -t inputs $programs | sed "s|^$root/||")
if extra=$(grep -E '^(\.\./)*(tests|bench|fuzz)/' <<<"$inputs"); then
    echo "the run command would build these too:"
    echo "$extra"
    exit 1
fi
echo "run builds: $programs ($(wc -l <<<"$inputs") inputs)"
