#!/usr/bin/env bash
# Installs what building and testing koPXIe needs on a Debian 12 machine. As root it installs
# the missing packages with apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev libcli11-dev
  nlohmann-json3-dev
  g++-mingw-w64-i686 wine wine32:i386
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root, or install them yourself:" >&2
  echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
