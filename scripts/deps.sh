#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config ca-certificates \
  zlib1g-dev libstb-dev libmbedtls-dev \
  libsdl2-dev libsdl2-mixer-dev libogg-dev libvorbis-dev libtheora-dev \
  googletest libgtest-dev \
  unifont fonts-dejavu-core fonts-droid-fallback \
  xvfb xauth x11-utils xdotool \
  openssl curl python3 \
  clang libclang-rt-14-dev \
  lua5.4
