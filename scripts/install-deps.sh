#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run
# again: when everything is present it only checks.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build ccache pkg-config make
  # libraries
  qt6-base-dev qt6-svg-dev libsqlcipher-dev zlib1g-dev libssl-dev libzip-dev
  libcurl4-openssl-dev nlohmann-json3-dev libhunspell-dev libwebp-dev libjpeg-dev
  libpcre2-dev
  # the program's fonts (the rest come through scripts/fetch-fonts.sh)
  fonts-open-sans fonts-inter woff2
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  sqlcipher unzip p7zip-full tzdata ca-certificates hunspell-en-us
  # outside judges of the export writers' output
  cmark-gfm libxml2-utils file
  # the launcher's scheme registration and its outside checks
  xdg-utils desktop-file-utils libglib2.0-bin
)

missing=()
# npm packs the fonts Debian lacks; Debian's npm only where none is there.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/fetch-fonts.sh"
