#!/usr/bin/env bash
# CPack's ZIP of the Windows target: exactly koPXIe.zve and README.txt at the top and the
# stand-ins with the reference host's program in stand-ins/; the module stripped, with its two
# undecorated exports and its component resource, importing only system DLLs and the two
# libraries it links (the PXI service library and the host's allocator library), never a
# compiler runtime DLL; and the program, run under Wine where the archive was unpacked, loads
# the module from the folder above it and refreshes. It runs in a Wine prefix of its own: a
# refresh writes the machine's files, which the suites' shared prefix must not see.
# Usage: zip_test.sh CPACK BUILD SCRATCH OBJDUMP VERSION WINE_PREFIX_SH WINE_RUN_SH
set -euo pipefail
cpack=$1 build=$2 scratch=$3 objdump=$4 version=$5 wine_prefix=$6 wine_run=$7
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/pkg" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
zip=$scratch/pkg/koPXIe-$version-win32.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"): $(ls "$scratch/pkg")"

layout=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort | xargs)
expected="README.txt koPXIe.zve stand-ins/README.txt stand-ins/kopxicfgapi.dll stand-ins/kopxirmu.dll stand-ins/kopxisvc.dll stand-ins/zvshost-refresh.exe stand-ins/zvsutils.dll"
[ "$layout" = "$expected" ] || fail "the archive holds \"$layout\", expected \"$expected\""

mkdir "$scratch/x"
(cd "$scratch/x" && cmake -E tar xf "$zip")
module=$scratch/x/koPXIe.zve
headers=$("$objdump" -h "$module")
grep -q '\.debug' <<<"$headers" && fail "the module keeps debugging sections"
"$objdump" -t "$module" | grep -qx 'no symbols' || fail "the module keeps its symbol table"
grep -q ' \.rsrc ' <<<"$headers" || fail "the module lost its resource section"

private=$("$objdump" -p "$module")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' <<<"$private" | sort | xargs)
[ "$exports" = "zvsCreateResourceExpert zvsGetResourceExpertsAsComponents" ] ||
  fail "the module exports \"$exports\""

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort | xargs)
allowed=" advapi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll kopxisvc.dll zvsutils.dll "
for dll in $imports; do
  [[ $allowed == *" $dll "* ]] || fail "the module imports $dll (all: $imports)"
done
for dll in kopxisvc.dll zvsutils.dll; do
  [[ " $imports " == *" $dll "* ]] || fail "the module does not import $dll (all: $imports)"
done

grep -q "^Version $version\.\$" "$scratch/x/README.txt" || fail "README.txt does not name version $version"
grep -q "^Stand-ins for testing only" "$scratch/x/stand-ins/README.txt" ||
  fail "stand-ins/README.txt does not say that the stand-ins are for testing only"

prefix=$scratch/wineprefix
trap 'sh "$wine_prefix" stop "$prefix"' EXIT
sh "$wine_prefix" start "$prefix"
status=0
(cd "$scratch/x/stand-ins" && WINEPREFIX=$prefix sh "$wine_run" zvshost-refresh.exe) \
  >"$scratch/host.out" 2>&1 || status=$?
head -n 2 "$scratch/host.out" >"$scratch/host.head"
grep -q '^module .*stand-ins\\\.\.\\koPXIe\.zve, component {4E196DBB-339B-4057-8FCB-CBC6DA74997D}' "$scratch/host.head" &&
  grep -q '^refresh: 0x' "$scratch/host.head" && { [ $status -eq 0 ] || [ $status -eq 1 ]; } ||
  { cat "$scratch/host.out"; fail "stand-ins/zvshost-refresh.exe did not refresh the module above it (exit $status)"; }

echo "$(basename "$zip"): layout, stripped module, exports and imports, the host run: ok"
sh "$wine_prefix" stop "$prefix"
trap - EXIT
rm -rf "$scratch"
