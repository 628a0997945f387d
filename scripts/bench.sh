#!/usr/bin/env bash
# Builds the benchmarks (preset "bench": Release, tests off) and runs them; the run ends with
# the side-by-side table of the INI engine against its peers, the module's refresh times and
# the targets met or not (see docs/benchmarks.md).
# Usage: scripts/bench.sh [--quick] [kopxie_bench options...]
#   --quick   one short pass of everything, as CI runs it; the figures are not meaningful
# Without it every benchmark runs in 7 interleaved rounds (median, least and most of each).
# The peers are installed for the benchmark only; as root the missing ones are installed with
# apt-get, otherwise the benchmark runs without them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

peers=(libinih-dev libsimpleini-dev libiniparser-dev libboost-dev pkg-config)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "bench: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "bench: running without ${missing[*]} (install them as root to compare)" >&2
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target kopxie_bench kopxie_ini_driver
exec build/bench/bin/kopxie_bench "$@"
