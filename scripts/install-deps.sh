#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test zv1 and zv_tool that is not installed
# yet; with --play only what building and running the two programs needs. Run it as root (no sudo
# needed) or as a user who may use sudo; with nothing missing it changes nothing and asks for nothing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# Building zv1 and zv_tool, and what the launcher starts at run time: zenity
# (file dialogs) and xdg-open (the "open" buttons).
PLAY_PKGS=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsdl2-image-dev libimgui-dev
  libzip-dev zlib1g-dev liblzma-dev libzstd-dev libflac-dev
  nlohmann-json3-dev libcurl4-openssl-dev openssl fonts-roboto-unhinted zenity xdg-utils
)
# The tests, their references and fixtures (the test cartridge), the fuzz build.
TEST_PKGS=(
  python3
  libgtest-dev googletest
  gcc-mips64el-linux-gnuabi64 binutils-mips64el-linux-gnuabi64 gcc-mipsel-linux-gnu
  qemu-user xvfb xauth xdotool x11-utils zip unzip
  clang clang-format libclang-rt-14-dev
)
PKGS=("${PLAY_PKGS[@]}")
[ "${1:-}" = "--play" ] || PKGS+=("${TEST_PKGS[@]}")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" != "0" ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing them needs root: run this script as root, or install sudo" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
