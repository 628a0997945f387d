#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UBSan), replays every
# input of each target's corpus (fuzz/<target>/corpus, seeds and regression inputs), then
# fuzzes each target for a bounded time, starting from its corpus and dictionary.
#   scripts/fuzz.sh                 15 s per target (what CI runs), seed taken from the commit
#   scripts/fuzz.sh --long 600      600 s per target, with a random seed
#   scripts/fuzz.sh --seed N ...    this seed (0: random)
#   scripts/fuzz.sh --replay        replay only
#   scripts/fuzz.sh ... ini lists   only these targets
# The seed of a short run is the commit's hash read as a number, so every commit explores
# other inputs while a run stays reproducible: it starts from the source corpus alone
# (build/fuzz/short/<target>/, emptied first) with no corpus reloading, and prints the seed and
# the command that repeats it. A longer run keeps its new inputs in build/fuzz/corpus/<target>/.
# Nothing goes into the source tree; a crash leaves its input in build/fuzz/artifacts/<target>/
# and fails the run. A crash that is fixed becomes a regression input: copy it into
# fuzz/<target>/corpus/ as regress-<what>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
seed=
long=0
replay_only=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) seconds="${2:?--long needs seconds}"; long=1; shift 2 ;;
    --seed) seed="${2:?--seed needs a number}"; shift 2 ;;
    --replay) replay_only=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
named=("${targets[@]}")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/fuzz_$name.cpp" ] && targets+=("$name")
  done
fi

# The seed: given, random for a long run, else the commit's (its first seven hex digits, which
# stay below 2^31; 1 outside a git checkout).
if [ -z "$seed" ]; then
  if [ "$long" -eq 1 ]; then
    seed=0
  elif commit=$(git rev-parse --verify -q HEAD 2>/dev/null); then
    seed=$((16#${commit:0:7}))
    [ "$seed" -ne 0 ] || seed=1
  else
    seed=1
  fi
fi
if [ "$replay_only" -eq 0 ]; then
  if [ "$seed" -ne 0 ]; then
    repeat="scripts/fuzz.sh --seed $seed"
    [ "$long" -eq 1 ] && repeat+=" --long $seconds"
    [ ${#named[@]} -gt 0 ] && repeat+=" ${named[*]}"
    echo "== fuzz: seed $seed (repeat this run: $repeat)"
  else
    echo "== fuzz: random seeds (each target prints its own: INFO: Seed: N)"
  fi
fi

build=build/fuzz
scripts/setup.sh
echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
summary=()
status=0
for t in "${targets[@]}"; do
  exe="$build/bin/fuzz_$t"
  seeds="fuzz/$t/corpus"
  dict="fuzz/$t/$t.dict"
  if [ "$long" -eq 1 ] || [ "$seed" -eq 0 ]; then
    work="$build/corpus/$t"
  else
    work="$build/short/$t"
    rm -rf "$work"
  fi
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
  used=$(sed -n 's/^INFO: Seed: *//p' "$log" | head -1)
  corpus=$(find "$work" -type f | wc -l)
  summary+=("$t: $inputs corpus inputs replayed, ${execs:-?} executions in ${seconds} s (seed ${used:-?}), ${added:-?} new inputs ($corpus kept in $work)")
done

echo "== fuzz summary"
printf '  %s\n' "${summary[@]}"
exit $status
