#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, moved elsewhere afterwards: the installed pxiconf
# runs demo with nothing but what the install holds (no --module, no PXICONF_SAMPLES), its man
# page documents every command, it takes the module and the samples from the install, and its
# version is the project's with the commit it was built from.
# Usage: install_test.sh CMAKE BUILD SCRATCH SOURCE VERSION
set -euo pipefail
cmake=$1 build=$2 scratch=$3 source=$4 project_version=$5
source_samples=$source/samples
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd -P)
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
# A prefix can be moved as a whole: pxiconf finds everything relative to its own folder.
mv "$scratch/prefix" "$scratch/moved"
p=$scratch/moved

for f in bin/pxiconf lib/kopxie/koPXIe.zve lib/kopxie/libkowin32.so lib/kopxie/libzvsutils.so \
         lib/kopxie/libkopxisvc.so lib/kopxie/kopxirmu.dll lib/kopxie/kopxicfgapi.dll \
         share/man/man1/pxiconf.1.gz share/bash-completion/completions/pxiconf \
         share/doc/pxiconf/pxiconf.md; do
  [ -f "$p/$f" ] || fail "the install has no $f"
done
for sample in "$source_samples"/*/; do
  name=$(basename "$sample")
  diff -r "$sample" "$p/share/pxiconf/samples/$name" >/dev/null ||
    fail "the installed sample $name differs from samples/$name"
done

# Only the install: no variable of the build or of the caller points anywhere else.
run() { env -u PXICONF_SAMPLES -u KOPXIE_SYSTEM_ROOT -u KOPXIE_LIBRARY_PATH -u LD_LIBRARY_PATH \
          TMPDIR="$scratch" "$p/bin/pxiconf" "$@"; }

run demo "$scratch/root" >"$scratch/demo.out" 2>&1 || { cat "$scratch/demo.out"; fail "demo failed"; }
grep -q '^refresh: .* the expert answered 0x00000000 S_OK' "$scratch/demo.out" ||
  { cat "$scratch/demo.out"; fail "demo did not refresh"; }
grep -q '^PXI system ' "$scratch/demo.out" || { cat "$scratch/demo.out"; fail "demo printed no system"; }

# The samples are the install's: a sample only the install has is listed and usable.
cp -r "$p/share/pxiconf/samples/pxie-embedded" "$p/share/pxiconf/samples/only-installed"
run samples | grep -q '^only-installed ' || fail "pxiconf samples does not list the installed samples"
run init "$scratch/root2" --sample only-installed >/dev/null || fail "init from an installed sample"

# The module is the install's: without it, pxiconf names the file it looked for.
mv "$p/lib/kopxie/koPXIe.zve" "$scratch/koPXIe.zve"
status=0
run --root "$scratch/root" refresh >"$scratch/nomodule.out" 2>&1 || status=$?
[ $status -eq 5 ] || { cat "$scratch/nomodule.out"; fail "refresh without the module: exit $status, not 5"; }
grep -qF "cannot load the module $p/lib/kopxie/koPXIe.zve" "$scratch/nomodule.out" ||
  { cat "$scratch/nomodule.out"; fail "the message does not name the installed module"; }
mv "$scratch/koPXIe.zve" "$p/lib/kopxie/koPXIe.zve"

# The version: the project's, and when the source is a git checkout of its own, the commit of
# the build, which the checkout holds (it may have moved on since).
version=$(run --version)
top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$source" && pwd -P)" ]; then
  [[ $version =~ ^pxiconf\ ${project_version//./\\.}\ \(git\ ([0-9a-f]{12})\)$ ]] ||
    fail "--version says \"$version\", not pxiconf $project_version (git COMMIT)"
  git -C "$source" cat-file -e "${BASH_REMATCH[1]}^{commit}" 2>/dev/null ||
    fail "--version names ${BASH_REMATCH[1]}, which is no commit of the checkout"
else
  [ "$version" = "pxiconf $project_version" ] || fail "--version says \"$version\""
fi

# The man page: the version, and a subsection for every command of pxiconf --help.
man=$(gzip -dc "$p/share/man/man1/pxiconf.1.gz")
grep -q "^\.TH PXICONF \"1\" .*\"${version}\"" <<<"$man" || fail "the man page is not of $version"
commands=$(run --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "pxiconf --help lists no commands"
for c in $commands; do
  grep -q "^\.SS \"$c\( \|\"\)" <<<"$man" || fail "the man page has no subsection of $c"
done
for section in SYNOPSIS COMMANDS ENVIRONMENT FILES '"EXIT STATUS"'; do
  grep -q "^\.SH $section\$" <<<"$man" || fail "the man page has no section $section"
done

echo "installed into a prefix, moved it, ran demo from it: ok"
rm -rf "$scratch"
