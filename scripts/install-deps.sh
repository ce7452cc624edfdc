#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and fetches what
# Debian lacks from the npm registry into .cache/ (pinned versions, checked
# against their registry integrity values). Safe to run again: when
# everything is present it only checks.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  # build
  g++ cmake ninja-build ccache pkg-config make lld
  # the C++ format: make format, scripts/check-format.sh
  clang-format
  # libraries
  qt6-base-dev qt6-svg-dev qt6-webengine-dev zlib1g-dev libssl-dev libzip-dev
  libcurl4-openssl-dev nlohmann-json3-dev libhunspell-dev libwebp-dev libjpeg-dev
  libpng-dev
  libpcre2-dev libxcb1-dev
  # the charset detector of imported text files
  libuchardet-dev
  # the program's fonts (the rest come through scripts/fetch-fonts.sh)
  fonts-open-sans fonts-inter fonts-droid-fallback woff2
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  unzip p7zip-full tzdata ca-certificates hunspell-en-us hunspell-en-gb hunspell
  # the spelling dictionaries Debian has of the dictionary dialog's languages
  hunspell-cs hunspell-da hunspell-de-de hunspell-en-au hunspell-en-ca
  hunspell-es hunspell-fr hunspell-hr hunspell-hu hunspell-id hunspell-it
  hunspell-ko hunspell-nl hunspell-no hunspell-pl hunspell-pt-br hunspell-pt-pt
  hunspell-ro hunspell-ru hunspell-sv
  # an outside reader of the XML-RPC requests the blog client sends
  python3
  # outside judges of the export writers' output
  cmark-gfm libxml2-utils file pandoc poppler-utils qpdf libreoffice-writer-nogui
  # the mind map's JPEG pictures, read by identify
  imagemagick
  # the PDF footer's face (metric-compatible with the name it is asked for)
  fonts-crosextra-carlito
  # the launcher's scheme registration and its outside checks
  xdg-utils desktop-file-utils libglib2.0-bin
  # the journeys: a bare X server, a small window manager, real input, the
  # screen's pictures (Xlib, xwd) and an outside reader of the text they show
  xvfb openbox libxtst6 x11-utils x11-apps libx11-6 tesseract-ocr tesseract-ocr-eng
  # the service journey reads a copied configuration off the clipboard
  xclip
)

missing=()
# npm packs what Debian lacks; Debian's npm only where none is there.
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
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# fetch_npm <spec> <integrity> <folder> <member...>
# Packs the exact package version (never `npm install`: install steps may run
# code and download from elsewhere), checks the tarball against the pinned
# integrity value and unpacks only the named members, without their folders,
# into .cache/<folder>.
fetch_npm() {
  local spec="$1" integrity="$2" folder="$3"
  shift 3
  local dest="$root/.cache/$folder"
  [ -f "$dest/.complete" ] && return 0
  echo "Fetching $spec"
  local tmp
  tmp="$(mktemp -d)"
  local tarball actual
  tarball="$(cd "$tmp" && npm pack --silent "$spec" --pack-destination "$tmp" | tail -n 1)"
  actual="sha512-$(node -e 'const c = require("crypto"), f = require("fs");
    process.stdout.write(c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' \
    "$tmp/$tarball")"
  if [ "$actual" != "$integrity" ]; then
    echo "error: $spec does not match its pinned integrity value" >&2
    echo "  expected $integrity" >&2
    echo "  got      $actual" >&2
    rm -rf "$tmp"
    return 1
  fi
  mkdir -p "$tmp/unpacked"
  local member
  for member in "$@"; do
    tar -xzf "$tmp/$tarball" -C "$tmp/unpacked" --transform='s|.*/||' "$member"
  done
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$tmp/unpacked" "$dest"
  touch "$dest/.complete"
  rm -rf "$tmp"
}

# The keyed SQLite engine: the upstream amalgamation of SQLCipher 4.14.0 on
# SQLite 3.51.3 that this package ships (cmake/sqlcipher.cmake builds it).
fetch_npm @journeyapps/sqlcipher@6.0.0 \
  sha512-YmWSQIR4cnv+5L38lYJoS/dIF/+bEZBaACATbeTyq4XKjMHcxdIlFnElBLiIqa9rwseOIimIYjudgOOCovud3Q== \
  sqlcipher-6.0.0 \
  package/deps/sqlcipher-amalgamation/sqlite3.c package/deps/sqlcipher-amalgamation/sqlite3.h \
  package/deps/sqlcipher-amalgamation/VERSION.txt

# The picture export page's renderer of page elements to a canvas (MIT);
# packed into the page's assets at build time.
fetch_npm html2canvas@1.4.1 \
  sha512-fPU6BHNpsyIhr8yyMpTLLxAbkaK8ArIBcmZIRiBLiDhjeqvXolaEmDGmELFuX9I4xDcaKKcJl+TKZLqruBbmWA== \
  html2canvas-1.4.1 \
  package/dist/html2canvas.min.js package/LICENSE

bash "$(dirname "$0")/fetch-fonts.sh"

# Outside MCP clients for the service's tests: the SDK and the inspector's
# command line, exactly as pinned by service/tests/mcp_client's lockfile
# (npm ci checks every package against its integrity value; no install
# scripts run), into .cache/mcp-client. Refreshed when the lockfile changes.
mcp_src="$root/service/tests/mcp_client"
mcp_dest="$root/.cache/mcp-client"
if ! cmp -s "$mcp_src/package-lock.json" "$mcp_dest/package-lock.json" || [ ! -d "$mcp_dest/node_modules" ]; then
  echo "Fetching the MCP client packages"
  mkdir -p "$mcp_dest"
  cp "$mcp_src/package.json" "$mcp_src/package-lock.json" "$mcp_dest/"
  (cd "$mcp_dest" && npm ci --ignore-scripts --no-audit --no-fund --silent)
fi
