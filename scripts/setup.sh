#!/usr/bin/env bash
# Installs from Debian's packages what is missing, then does nothing more.
#
#   scripts/setup.sh demo    what ./scripts/demo.sh needs: the plug-in and the CLI
#   scripts/setup.sh         everything: also the tests, benchmarks, the -m32 and
#                            Windows builds and the fuzzer (./scripts/test.sh)
#
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

# The build of the plug-in (zlib, linked in statically; libjpeg-turbo, built
# from Debian's source package by scripts/build_libjpeg.sh with nasm for its
# SIMD; on x86-64, ISA-L's inflate, built the same way by scripts/build_isal.sh)
# and the CLI (which writes PNGs with libpng).
demo_packages=(
  g++ gcc cmake make pkg-config
  zlib1g-dev libpng-dev
  nasm dpkg-dev
)
# Tests, benchmarks and the cross builds.  Packages named NAME:i386 bring in
# the i386 architecture; they are installed with their recommended packages,
# which Wine loads at run time.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libtiff-tools libjpeg62-turbo-dev libjpeg-turbo-progs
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
  libvips-tools img2pdf libdeflate-dev
)

case "${1:-all}" in
  demo) wanted=("${demo_packages[@]}") ;;
  all) wanted=("${demo_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac

# `apt-get source` (libjpeg-turbo, libisal) reads Debian's source entries: one is added
# for the release this machine runs when no deb-src entry is configured.
have_deb_src() {
  grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
deb_src_entry() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" "$codename"
}

missing=() foreign=()
for p in "${wanted[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 && continue
  if [[ $p == *:i386 ]]; then foreign+=("$p"); else missing+=("$p"); fi
done
absent=("${missing[@]}" "${foreign[@]}")
need_src=false
have_deb_src || need_src=true
[ ${#absent[@]} -eq 0 ] && ! $need_src && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these Debian packages are missing: ${absent[*]}" >&2
  echo "setup: installing them needs root; run $0 as root, or install sudo" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if $need_src; then
  echo "setup: adding Debian's source entries (apt-get source libjpeg-turbo, libisal)"
  deb_src_entry | "${as_root[@]}" tee /etc/apt/sources.list.d/tifsrc-deb-src.sources >/dev/null
  "${as_root[@]}" apt-get update
  [ ${#absent[@]} -eq 0 ] && exit 0
fi
echo "setup: installing ${absent[*]}"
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
