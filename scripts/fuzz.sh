#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UBSan), replays every
# input of each target's corpus (fuzz/<target>/corpus, seeds and regression inputs), then
# fuzzes each target for a bounded time, starting from its corpus and dictionary.
#   scripts/fuzz.sh                 20 s per target (what CI runs), with the fixed seed 1
#   scripts/fuzz.sh --long 600      600 s per target, with a random seed
#   scripts/fuzz.sh --seed N ...    this seed (0: random)
#   scripts/fuzz.sh --replay        replay only
#   scripts/fuzz.sh ... ini lists   only these targets
# New inputs go to build/fuzz/corpus/<target>/, never into the source tree; a crash leaves its
# input in build/fuzz/artifacts/<target>/ and fails the run. A crash that is fixed becomes a
# regression input: copy it into fuzz/<target>/corpus/ as regress-<what>.
# With a fixed seed and no corpus reloading, a run explores the same inputs in the same order
# every time, so a short run on a slower machine tries a prefix of what a longer run tried.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
seed=1
seed_given=0
replay_only=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) seconds="${2:?--long needs seconds}"; [ "$seed_given" -eq 1 ] || seed=0; shift 2 ;;
    --seed) seed="${2:?--seed needs a number}"; seed_given=1; shift 2 ;;
    --replay) replay_only=1; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/fuzz_$name.cpp" ] && targets+=("$name")
  done
fi

build=build/fuzz
echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
summary=()
status=0
for t in "${targets[@]}"; do
  exe="$build/bin/fuzz_$t"
  seeds="fuzz/$t/corpus"
  dict="fuzz/$t/$t.dict"
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  inputs=$(find "$seeds" -type f | wc -l)

  echo "== fuzz $t: replay $inputs inputs"
  if ! "$exe" -runs=0 -artifact_prefix="$artifacts/" "$seeds" >"$artifacts/replay.log" 2>&1; then
    tail -n 40 "$artifacts/replay.log"
    echo "fuzz $t: a corpus input fails (log: $artifacts/replay.log)" >&2
    status=1
    summary+=("$t: replay FAILED")
    continue
  fi
  [ "$replay_only" -eq 1 ] && { summary+=("$t: $inputs inputs replayed"); continue; }

  echo "== fuzz $t: ${seconds} s"
  log="$artifacts/fuzz.log"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  [ "$seed" -ne 0 ] && args+=(-seed="$seed" -reload=0)
  if ! "$exe" "${args[@]}" "$work" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $t: crash; input in $artifacts/ (log: $log)" >&2
    status=1
    summary+=("$t: CRASH")
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  corpus=$(find "$work" -type f | wc -l)
  summary+=("$t: $inputs corpus inputs replayed, ${execs:-?} executions in ${seconds} s, ${added:-?} new inputs ($corpus kept in $work)")
done

echo "== fuzz summary"
printf '  %s\n' "${summary[@]}"
exit $status
