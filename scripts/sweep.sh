#!/usr/bin/env bash
# The fault sweeps over the whole module (tests/sweeps) with every fault number, where CI takes
# a fixed stride: host calls, PXI library calls, platform calls and memory allocations failing
# one at a time, on every bundled sample and every action. One process per sweep, sample and
# action, as many at once as there are cores; a table of the figures at the end.
#   scripts/sweep.sh                       every fault, native build
#   scripts/sweep.sh --asan                the same under AddressSanitizer, UBSan and leak checking
#   scripts/sweep.sh --stride 7            every seventh fault
#   scripts/sweep.sh --jobs 4              at most four processes at once
#   scripts/sweep.sh --build DIR           build in DIR instead of the preset's folder
#   scripts/sweep.sh ... host mixed        only these sweeps (host, pxi, platform, memory) and
#                                          samples (large, mixed, pxie-embedded)
# The figures also go to build/<preset>/sweep-report.tsv (sweep, sample, action, points, runs,
# faults injected, results). A failing run names the fault; with KOPXIE_SWEEP_STACKS=1 the
# memory sweep prints the stack of each failing allocation.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=native
build=
stride=1
jobs=$(nproc)
sweeps=()
samples=()
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) preset=asan; shift ;;
    --stride) stride="${2:?--stride needs a number}"; shift 2 ;;
    --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    host|pxi|platform|memory) sweeps+=("$1"); shift ;;
    *) samples+=("$1"); shift ;;
  esac
done
[ ${#sweeps[@]} -eq 0 ] && sweeps=(host pxi platform memory)
if [ ${#samples[@]} -eq 0 ]; then
  for dir in samples/*/; do
    [ -f "$dir/c/ko-rt/pxistack/hardware.ini" ] && samples+=("$(basename "$dir")")
  done
fi

[ -n "$build" ] || build=build/$preset
echo "== sweep: configure and build ($preset, $build)"
cmake --preset "$preset" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target sweeps koPXIe kopxirmu kopxicfgapi kopxisvc

declare -A suite=([host]=HostCallSweep [pxi]=PxiLibrarySweep [platform]=PlatformSweep
                  [memory]=MemorySweep)
# The action names, as the sweeps know them.
actions=("refresh" "refresh again" "TranslateZvsToPxiIdent" "BlastPxiIdent"
         "RefreshStaticTriggerProperties" "UpdatePxiSystemInformation"
         "CreateStaticTriggerReservations" "SendStaticTriggerRoutesFromZVS" "Refresh Bridge"
         "RmUpdateTimestamp" "RmUpdateTimestamp unchanged" "ObjectChanged chassis"
         "ObjectsChanged chassis identity" "ObjectsChanged trigger reservation")

build=$(cd "$build" && pwd)
report="$build/sweep-report.tsv"
logs="$build/sweep-logs"
rm -rf "$logs"
mkdir -p "$logs"
: >"$report"
export KOPXIE_SWEEP_STRIDE="$stride" KOPXIE_SWEEP_REPORT="$report"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

jobs_file="$logs/jobs"
: >"$jobs_file"
for sweep in "${sweeps[@]}"; do
  for sample in "${samples[@]}"; do
    for action in "${actions[@]}"; do
      printf '%s\t%s\t%s\n' "$sweep" "$sample" "$action" >>"$jobs_file"
    done
  done
done

echo "== sweep: $(wc -l <"$jobs_file") runs of the sweeps executable, stride $stride, $jobs at once"
run_one() {
  local sweep="$1" sample="$2" action="$3" bin="$4" logs="$5" suite="$6"
  local param=${sample//[^A-Za-z0-9]/_}
  local log="$logs/$sweep-$param-${action// /_}.log"
  if KOPXIE_SWEEP_ACTION="$action" "$bin" --gtest_filter="Samples/$suite.*/$param" >"$log" 2>&1; then
    echo "ok    $sweep $sample \"$action\""
  else
    echo "FAIL  $sweep $sample \"$action\" (see $log)"
    return 1
  fi
}
export -f run_one
status=0
while IFS=$'\t' read -r sweep sample action; do
  printf '%s\0%s\0%s\0%s\0%s\0%s\0' "$sweep" "$sample" "$action" "$build/bin/sweeps" \
    "$logs" "${suite[$sweep]}"
done <"$jobs_file" | xargs -0 -n 6 -P "$jobs" bash -c 'run_one "$@"' _ || status=1

echo
echo "| sweep | sample | action | points | runs | faults injected | results |"
echo "|---|---|---|---:|---:|---:|---|"
sort -t$'\t' -k1,1 -k2,2 "$report" | awk -F'\t' '$5 > 0 {
  printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }'
echo
awk -F'\t' '{ runs[$1] += $5; injected[$1] += $6 }
  END { for (s in runs) printf "%s: %d runs, %d faults injected\n", s, runs[s], injected[s] }' \
  "$report" | sort
[ $status -eq 0 ] && echo "sweeps: every run sound" || echo "sweeps: some runs FAILED"
exit $status
