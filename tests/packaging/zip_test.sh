#!/usr/bin/env bash
# CPack's ZIP of the Windows target: exactly koPXIe.zve and README.txt at the top and the
# stand-ins in stand-ins/; the module stripped, with its two undecorated exports and its
# component resource, importing only system DLLs and the two libraries it links (the PXI
# service library and the host's allocator library), never a compiler runtime DLL.
# Usage: zip_test.sh CPACK BUILD SCRATCH OBJDUMP VERSION
set -euo pipefail
cpack=$1 build=$2 scratch=$3 objdump=$4 version=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/pkg" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
zip=$scratch/pkg/koPXIe-$version-win32.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"): $(ls "$scratch/pkg")"

layout=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort | xargs)
expected="README.txt koPXIe.zve stand-ins/README.txt stand-ins/kopxicfgapi.dll stand-ins/kopxirmu.dll stand-ins/kopxisvc.dll stand-ins/zvsutils.dll"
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

echo "$(basename "$zip"): layout, stripped module, exports and imports: ok"
rm -rf "$scratch"
