#!/usr/bin/env bash
# Installs from Debian's packages what is missing, then does nothing more.
#
#   scripts/setup.sh demo    what ./scripts/demo.sh needs: the plug-in and the CLI
#   scripts/setup.sh         everything: also the tests, benchmarks, the -m32 and
#                            Windows builds and the fuzzer (./scripts/test.sh)
#
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

# The build of the plug-in (zlib, linked in statically) and the CLI (which
# writes PNGs with libpng).
demo_packages=(
  g++ gcc cmake make pkg-config
  zlib1g-dev libpng-dev
)
# Tests, benchmarks and the cross builds.  Packages named NAME:i386 bring in
# the i386 architecture; they are installed with their recommended packages,
# which Wine loads at run time.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libtiff-tools
  g++-multilib lib32z1-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386
  ghostscript imagemagick
  binutils file
  poppler-utils mupdf-tools
)
# Measured beside the CLI in bench/ (scripts/bench.sh), never by the tests.
bench_packages=(
  libvips-tools img2pdf
)

case "${1:-all}" in
  demo) wanted=("${demo_packages[@]}") ;;
  all) wanted=("${demo_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac

missing=() foreign=()
for p in "${wanted[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 && continue
  if [[ $p == *:i386 ]]; then foreign+=("$p"); else missing+=("$p"); fi
done
absent=("${missing[@]}" "${foreign[@]}")
[ ${#absent[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these Debian packages are missing: ${absent[*]}" >&2
  echo "setup: installing them needs root; run $0 as root, or install sudo" >&2
  exit 1
fi

echo "setup: installing ${absent[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ ${#foreign[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#foreign[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y "${foreign[@]}"
fi
echo "setup: done"
