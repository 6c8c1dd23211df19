#!/usr/bin/env bash
# Installs, from Debian's packages, everything tifsrc's build, tests,
# benchmarks and cross builds need; does nothing when all is there.
set -euo pipefail

packages=(
  cmake make g++ gcc pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libtiff-tools libpng-dev
  g++-multilib
  clang libclang-rt-14-dev
  g++-mingw-w64-i686
  ghostscript
  binutils file
)
i386_packages=(wine wine32:i386)

missing=()
for p in "${packages[@]}" "${i386_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
$sudo apt-get install -y -qq "${i386_packages[@]}" >/dev/null
