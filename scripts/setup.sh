#!/usr/bin/env bash
# Installs what building and testing koPXIe needs on a Debian 12 machine. As root it installs
# the missing packages with apt-get; otherwise it prints the command to run.
#   scripts/setup.sh          everything: both targets, every suite, the benchmarks, the fuzzers
#   scripts/setup.sh native   only what configuring and building the native target needs
#                             (scripts/demo.sh): no Windows toolchain, Wine, clang or browser
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev libcli11-dev
  nlohmann-json3-dev libcpp-httplib-dev pkgconf
  g++-mingw-w64-i686 wine wine32:i386
  help2man
  chromium fonts-dejavu-core python3
)
# What the native build does without: the Windows target, the fuzzers' compiler and formatter,
# the benchmarks, the browser of the picture tests. A new package that the native build needs
# goes into the list above and nowhere else.
not_native=" clang clang-format libclang-rt-dev libbenchmark-dev g++-mingw-w64-i686 wine wine32:i386 chromium fonts-dejavu-core python3 "
case "${1:-}" in
  "") ;;
  native)
    wanted=()
    for p in "${packages[@]}"; do
      [[ $not_native == *" $p "* ]] || wanted+=("$p")
    done
    packages=("${wanted[@]}")
    ;;
  *) echo "usage: scripts/setup.sh [native]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
foreign=
[[ " ${missing[*]} " == *:i386\ * ]] && foreign="sudo dpkg --add-architecture i386 && "
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root, or install them yourself:" >&2
  echo "  ${foreign}sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
if [ -n "$foreign" ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
