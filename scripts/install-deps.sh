#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run
# again: when everything is present it only checks.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build ccache pkg-config make
  # libraries
  qt6-base-dev qt6-svg-dev libsqlcipher-dev zlib1g-dev libssl-dev libzip-dev
  libcurl4-openssl-dev nlohmann-json3-dev libhunspell-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  sqlcipher unzip p7zip-full tzdata ca-certificates hunspell-en-us
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
