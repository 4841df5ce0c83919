#!/usr/bin/env bash
# Checks the Debian package as a user meets it (run as root): dpkg -i installs it, the installed
# programs answer --version, the installed simulator and command line find the simulated stations,
# the installed manual pages, menu entries and metainfo pass their checkers, and dpkg -r removes
# every file it brought. checkpackage.sh DEB
set -euo pipefail
deb=$(realpath "$1")
if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'install ok installed'; then
    echo "quorvel is installed on this machine; remove it first (apt remove quorvel) so that the test can"
    echo "install and remove the package it built"
    exit 1
fi
work=$(mktemp -d)
sim=""
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
    dpkg -r quorvel >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*"; exit 1; }

dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | grep -v '/$' >"$work/files"
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"

for program in quorvel quorvel-cli quorvel-sim quorvel-trace quorvel-traceview quorvel-logview; do
    [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program missing"
    version=$("/usr/bin/$program" --version | head -n 1)
    [[ "$version" == "$program (Quorvel) "[0-9]* ]] || fail "$program --version said: $version"
    # The manual page says more than --help: its files, exit status and examples.
    page=$(MANWIDTH=100 man -l "/usr/share/man/man1/$program.1.gz" 2>/dev/null)
    for section in FILES "EXIT STATUS" EXAMPLES; do
        grep -q "^$section" <<<"$page" || fail "the manual page of $program has no $section"
    done
done
echo "installed: $(/usr/bin/quorvel-cli --version | head -n 1)"
for entry in /usr/share/applications/quorvel*.desktop; do
    desktop-file-validate "$entry" || fail "$entry is not valid"
done
appstreamcli validate --no-net /usr/share/metainfo/*quorvel*.metainfo.xml >/dev/null ||
    fail "the AppStream metainfo is not valid"
[ -f /usr/lib/udev/rules.d/60-quorvel-usb-serial.rules ] || fail "the udev rule is missing"
[ -f /usr/share/bash-completion/completions/quorvel-cli ] || fail "the bash completion is missing"

# The installed simulator and command line against each other.
/usr/bin/quorvel-sim --link "$work/COM1" --stations 1,3 --quiet >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
found=$(cd "$work" && /usr/bin/quorvel-cli --port "$work/COM1" search 5 --timeout 100) ||
    fail "installed quorvel-cli search failed: $found"
grep -q 3 <<<"$found" || fail "installed quorvel-cli search did not find station 3: $found"
echo "installed quorvel-sim and quorvel-cli: search found $(tr '\n' ' ' <<<"$found")"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=""

dpkg -r quorvel >/dev/null || fail "dpkg -r failed"
while read -r file; do
    [ -e "$file" ] || [ -L "$file" ] && fail "dpkg -r left $file behind"
done <"$work/files"
[ -e /usr/share/doc/quorvel ] && fail "dpkg -r left /usr/share/doc/quorvel behind"
echo "package check: installed, used and removed without a trace ($(wc -l <"$work/files") files)"
