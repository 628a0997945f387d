#!/usr/bin/env bash
# CPack's .deb, installed with dpkg into a scratch root (its own dpkg database; the system's is
# never touched): the pxiconf in it runs, says the build's version and lists the samples it
# brings.
# Usage: deb_test.sh CPACK BUILD SCRATCH BUILT_PXICONF
set -euo pipefail
cpack=$1 build=$2 scratch=$3 built=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd -P)
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = pxiconf ] || fail "the package is not named pxiconf"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch root knows no other package: the dependencies on the C and C++ runtimes and
# SQLite are the real system's, so they are not checked here.
options=(--root="$root" --log="$scratch/dpkg.log" --force-depends)
[ "$(id -u)" -eq 0 ] || options+=(--force-not-root)
dpkg "${options[@]}" -i "$deb" >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg -i failed"; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' pxiconf | grep -q 'install ok installed' ||
  fail "the scratch root's dpkg database does not hold pxiconf"

run() { env -u PXICONF_SAMPLES -u KOPXIE_LIBRARY_PATH -u LD_LIBRARY_PATH "$root/usr/bin/pxiconf" "$@"; }
version=$(run --version) || fail "pxiconf --version failed"
[ "$version" = "$("$built" --version)" ] || fail "pxiconf --version says \"$version\", the build's \"$("$built" --version)\""

expected=$(ls "$root/usr/share/pxiconf/samples" | while read -r n; do [ -d "$root/usr/share/pxiconf/samples/$n" ] && echo "$n"; done)
listed=$(run samples | sed 's/ .*//') || fail "pxiconf samples failed"
[ -n "$expected" ] || fail "the package brings no samples"
[ "$listed" = "$expected" ] || fail "pxiconf samples lists \"$listed\", the package has \"$expected\""
rm -rf "$root/usr/share/pxiconf/samples/mixed"
run samples | grep -q '^mixed ' && fail "pxiconf samples lists what is not in the package"

echo "$(basename "$deb") installed into a scratch root with dpkg: $version, $(wc -w <<<"$listed") samples: ok"
rm -rf "$scratch"
