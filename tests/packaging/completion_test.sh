#!/usr/bin/env bash
# The bash completion of pxiconf (packaging/pxiconf.bash) against the built pxiconf: what a TAB
# offers after each command line of the table, on a system root made from the large sample
# (chassis 1 to 17) and on bundled samples of this test's own.
# Usage: completion_test.sh COMPLETION PXICONF SCRATCH
set -uo pipefail
completion=$1 exe=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/samples"
cd "$scratch" || exit 1
"$exe" demo "$scratch/root" --sample large >/dev/null || { echo "FAIL: demo"; exit 1; }
for s in alpha-lab beta-lab; do "$exe" init "$scratch/samples/$s" --sample pxie-embedded >/dev/null; done
export PXICONF_SAMPLES=$scratch/samples
mkdir "$scratch/empty"
: >"$scratch/afile"
unset KOPXIE_SYSTEM_ROOT
# shellcheck source=/dev/null
source "$completion"

failures=0
# check [+]EXPECTED WORD...: completes the last word (empty for a TAB after a blank); the offers,
# sorted, must be EXPECTED, or with + include it.
check() {
  local expected=$1 subset=0
  shift
  [[ $expected == +* ]] && { subset=1; expected=${expected#+}; }
  COMP_WORDS=("$exe" "${@:2}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local err
  err=$(_pxiconf 2>&1 >/dev/null)
  _pxiconf 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  local want
  want=$(printf '%s\n' $expected | sort | xargs)
  local ok=1
  if ((subset)); then
    for w in $want; do [[ " $got " == *" $w "* ]] || ok=0; done
  else
    [ "$got" = "$want" ] || ok=0
  fi
  [ -z "$err" ] || ok=0
  if ((!ok)); then
    echo "FAIL: pxiconf ${*:2}<TAB> offers \"$got\"${err:+ and prints \"$err\"}, expected ${subset:+}\"$want\""
    failures=$((failures + 1))
  fi
}

r=$scratch/root
all=$(seq 1 17)
check "show"                                   pxiconf sh
check "send serve set"                         pxiconf help se
check "+demo init samples refresh show ident set reserve route send lint hw help" pxiconf ""
check "--root"                                 pxiconf --ro
check "+--help --module --root --version"      pxiconf --
check "+--help --json --module --root --svg"   pxiconf show --
check "--brief"                                pxiconf refresh --b
check "--pxi"                                  pxiconf hw add-bridge 08,E0,null --p
check "alpha-lab beta-lab"                     pxiconf demo --sample ""
check "beta-lab"                               pxiconf init x --sample b
check "beta-lab"                               pxiconf init x --sample = b
check "$all"                                   pxiconf --root "$r" set ""
check "1 10 11 12 13 14 15 16 17"              pxiconf --root "$r" set 1
check "$all"                                   pxiconf set --root "$r" ""
check "$all"                                   pxiconf --root = "$r" route ""
check "$all"                                   pxiconf "--root=$r" route ""
check "number model vendor serial"             pxiconf set --root "$r" 12 ""
check "1 2 3 none"                             pxiconf --root "$r" route 12 3 ""
check "static dynamic"                         pxiconf --root "$r" reserve 1 1 0 ""
check "+show add-bridge remove-bridge move-controller routing" pxiconf --root "$r" hw ""
check "$all"                                   pxiconf --root "$r" hw routing ""
check "on off"                                 pxiconf --root "$r" hw routing 2 ""
check ""                                       pxiconf --root "$r" set -- -
check ""                                       pxiconf --root "$scratch/empty" set ""
check ""                                       pxiconf --root "$scratch/none" set ""
check "empty root samples"                     pxiconf show --svg ""
check "empty root samples"                     pxiconf --root ""
check "empty root samples"                     pxiconf init ""
check "afile empty root samples"               pxiconf --module ""
KOPXIE_SYSTEM_ROOT=$r check "$all"             pxiconf set ""
KOPXIE_SYSTEM_ROOT=$r check "serial"           pxiconf set 12 s

if ((failures)); then
  echo "$failures completions wrong"
  exit 1
fi
echo "completions: ok"
cd / && rm -rf "$scratch"
