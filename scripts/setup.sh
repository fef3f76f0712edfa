#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# A quick no-op when everything is already there; apt-get update runs only
# when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libssl-dev
  libreadline-dev libncurses-dev
  libcpp-httplib-dev
  libsdl2-dev libmpg123-dev espeak-ng sox lame
  clang libclang-rt-14-dev
  tmux curl procps time openssl
  xvfb xclip weston wl-clipboard locales
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
