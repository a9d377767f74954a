#!/usr/bin/env bash
# Installs the Debian packages the build, the guest kit and the tests need.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libepoxy-dev libgl-dev libstb-dev libimgui-dev zlib1g-dev
  # fonts-dejavu-core: the options window's regular and bold fonts
  fonts-dejavu-core
  gcc-mips64el-linux-gnuabi64 binutils-mips64el-linux-gnuabi64
  libgtest-dev libgmock-dev libbenchmark-dev
  # xfonts-base: SDL's X11 message box draws its text with the server's core fonts
  xvfb xauth xfonts-base libgl1-mesa-dri
  xorriso
  # xdotool: the demo's keyboard test holds keys in its own X display
  xdotool
  # the movies: MPEG-2 decoding and RGBA conversion; the ffmpeg command encodes the test movies
  # network play's streams use the same libraries (Debian's libavcodec brings libx264 and libopus)
  libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  # the tests' X client (window close, key events)
  libx11-dev
  # the game layer's Lua texts run and are checked under Lua 5.1 (lua5.1, luac5.1)
  lua5.1
  # the fuzz targets (fuzz/, ./fuzz.sh): Debian's clang with libFuzzer
  clang-14 libclang-rt-14-dev
  # vantor: Vulkan headers and loader, GLSL to SPIR-V at build time, lavapipe (a Vulkan device on the CPU) for its tests
  libvulkan-dev glslang-tools mesa-vulkan-drivers
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "install-deps: these packages are missing and we are not root (no sudo): ${missing[*]}" >&2
    exit 1
  fi
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
