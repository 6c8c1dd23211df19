#!/usr/bin/env bash
# Installs from Debian's packages what is missing, then does nothing more.
#
#   scripts/setup.sh demo    what ./scripts/demo.sh needs: the plug-in and the CLI
#   scripts/setup.sh         everything: also the tests, benchmarks, the -m32 and
#                            Windows builds and the fuzzer (./scripts/test.sh)
#
# Runs apt-get directly as root, through sudo otherwise.  On x86_64 it then
# builds ISA-L from Debian's source package (scripts/build_isal.sh), which
# needs a deb-src entry for Debian's archive: added when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build of the plug-in (zlib, linked in statically) and the CLI (which
# writes PNGs with libpng).
demo_packages=(
  g++ gcc cmake make pkg-config
  zlib1g-dev libpng-dev
)
# ISA-L's inflate, the 64-bit Linux plug-in's Deflate back-end, built from
# Debian's source package.
if [ "$(uname -m)" = x86_64 ]; then
  demo_packages+=(nasm dpkg-dev)
fi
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
)

case "${1:-all}" in
  demo) wanted=("${demo_packages[@]}") ;;
  all) wanted=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac

missing=() foreign=()
for p in "${wanted[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 && continue
  if [[ $p == *:i386 ]]; then foreign+=("$p"); else missing+=("$p"); fi
done
absent=("${missing[@]}" "${foreign[@]}")

# Debian's source packages are listed when some deb-src entry names the
# archive; otherwise one is added beside the binary entries.
sources_wanted=false
if [ "$(uname -m)" = x86_64 ] && [ ! -f deps/isal/lib/libisal.a ] &&
   ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sources_wanted=true
fi

if [ ${#absent[@]} -gt 0 ] || $sources_wanted; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "setup: these Debian packages are missing: ${absent[*]}" >&2
    $sources_wanted && echo "setup: and apt has no deb-src entry" >&2
    echo "setup: installing them needs root; run $0 as root, or install sudo" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if $sources_wanted; then
    echo "setup: adding Debian's source packages to apt's sources"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: $codename $codename-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      "${as_root[@]}" tee /etc/apt/sources.list.d/debian-sources.sources >/dev/null
  fi
  [ ${#absent[@]} -gt 0 ] && echo "setup: installing ${absent[*]}"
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
fi
if [ "$(uname -m)" = x86_64 ]; then
  ./scripts/build_isal.sh
fi
echo "setup: done"
