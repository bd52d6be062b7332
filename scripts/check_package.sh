#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack -G DEB; the messenger must
# be built there) and checks it: it depends on the Debian packages of the
# libraries it links, and holds the programs, the host library and API, and the
# plug-in in the folder the messenger looks in.
#     scripts/check_package.sh [BUILD_FOLDER]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

fail() {
    echo "package: $*" >&2
    exit 1
}

rm -f "$build"/*.deb
log=$(cd "$build" && cpack -G DEB 2>&1) || fail "cpack -G DEB failed in $build:"$'\n'"$log"
debs=("$build"/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single .deb in $build"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in libc6 libstdc++6 libcurl4 libsqlite3-0 libsodium23 libssl3 libedit2 libsystemd0 \
    libcpp-httplib0.11; do
    grep -Fxq "$package" <<<"$names" || fail "$deb does not depend on $package: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in '\./usr/bin/veltrana' '\./usr/bin/quorvel-sim' \
    '\./usr/lib/[^/]+/libveltrana\.so\.[0-9]+' \
    '\./usr/lib/[^/]+/veltrana/plugins/libquorvel\.so' \
    '\./usr/include/veltrana/host/plugin\.h' \
    '\./usr/lib/[^/]+/pkgconfig/veltrana-host\.pc'; do
    grep -Eq "^$path$" <<<"$contents" || fail "$deb does not hold ${path//\\/}"
done
echo "package: $deb: depends on $depends"
