#!/usr/bin/env bash
# Installs the npm package sparkplug-payload (an independent Sparkplug B decoder for the tests) into
# the folder given, once; tests running side by side wait for each other on a lock.
set -euo pipefail
dir=$1
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
if [ ! -f "$dir/node_modules/sparkplug-payload/package.json" ]; then
    npm install --no-save --no-audit --no-fund --loglevel=error --prefix "$dir" sparkplug-payload@1.0.3 >&2
fi
