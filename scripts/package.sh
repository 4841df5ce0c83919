#!/usr/bin/env bash
# Makes the Debian package dist/quorvel_<version>_<arch>.deb with CPack from the project's install
# rules (and its debug symbols beside it as quorvel-dbgsym_<version>_<arch>.ddeb), then checks it with
# lintian: any error or warning fails. Builds in build-package/ with Debian's hardening flags.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

# The change log's newest entry names the version the package gets.
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if ! head -n 1 share/doc/changelog.Debian | grep -q "^quorvel ($version-1) "; then
    echo "share/doc/changelog.Debian: the newest entry must be for $version-1 (the project version)"
    exit 1
fi

build=${QUORVEL_BUILD_PREFIX:-build}-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
QUORVEL_TARGETS="" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS) -Wl,--build-id=sha1"
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$root/$build/cpack" >/dev/null)
mkdir -p dist
arch=$(dpkg --print-architecture)
deb="dist/quorvel_${version}-1_${arch}.deb"
cp "$build/cpack/quorvel_${version}-1_${arch}.deb" "$deb"
cp "$build"/cpack/quorvel-dbgsym_*.ddeb dist/ 2>/dev/null || true
echo "$deb"
lintian --fail-on error,warning "$deb"
echo "lintian: 0 errors, 0 warnings"
