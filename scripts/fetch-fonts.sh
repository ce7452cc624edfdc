#!/usr/bin/env bash
# Puts the program's font files into .cache/fonts/files/ under the names the
# program loads them by. Families Debian packages come from the installed
# packages; the rest from pinned npm packages, each checked against its
# registry integrity value, converted from WOFF2 to TrueType. Safe to run
# again: what is in place is kept. The list with licences:
# resources/fonts/FONTS.txt.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cache="$root/.cache/fonts"
out="$cache/files"
mkdir -p "$cache/npm" "$out"

# package@version, integrity, then pairs of "file in the package:target name"
npm_fonts=(
  "@fontsource/source-code-pro@5.3.0|sha512-JxaCODU69HDS3mVra9u96nyBF911La6IvtGLgpQD+PZLxJ1i9IxooNfLR6Y37kx06IFjVGkvoUmg3WPwh/8gBg==|source-code-pro-latin-400-normal:SourceCodePro-Regular.ttf"
  "@fontsource/lora@5.3.0|sha512-OK1g1z01rHVPqO5aw/FOIoDqc46KKYZdgL3NOLkxLWDk6QhDHhdr/h2BV1cke6gTvR1tzpDfdKyUkGsC+sQLeQ==|lora-latin-400-normal:Lora-Regular.ttf lora-latin-400-italic:Lora-Italic.ttf lora-latin-700-normal:Lora-Bold.ttf"
  "@fontsource/dm-sans@5.3.0|sha512-lYJtMXXO28q1z+yz+z8XKd0s4hXaa9QdkETzkyD760sidCv5heI86weYA0sx0Nc4pAMAQTUuyf4gO44cYKKS9g==|dm-sans-latin-400-normal:DMSans-Regular.ttf dm-sans-latin-700-normal:DMSans-Bold.ttf"
  "@fontsource/nunito@5.3.0|sha512-vw9TaTQJ/zpEpKrsODuPmOvaVjXgdda6B+xXA4YqjrdeJ62MLgVoDerdRXFQHyBnSCt2yQ2nHKCHPP/Pv7Xq4Q==|nunito-latin-400-normal:Nunito-Regular.ttf nunito-latin-400-italic:Nunito-Italic.ttf nunito-latin-700-normal:Nunito-Bold.ttf"
  "@fontsource/merriweather@5.3.0|sha512-9LpPsNTYzRALj468Uj1K9Usl5eXk991L/kKmcpdWbTF1na9NfMyAXMgUABlMReViU1MYBz9kJ8jEzEOtX9qGDg==|merriweather-latin-400-normal:Merriweather-Regular.ttf merriweather-latin-400-italic:Merriweather-Italic.ttf merriweather-latin-700-normal:Merriweather-Bold.ttf"
  "@fontsource/oxygen@5.3.0|sha512-iSvqFbnKt58oJqvsCHHG+dKRJ9IzMhIz1XWfkpWE2KKxQbaGjG+ELegyjvp7NWqQqOEdwJtdazUuUktN+dO6Tw==|oxygen-latin-400-normal:Oxygen-Regular.ttf oxygen-latin-700-normal:Oxygen-Bold.ttf"
)

# Installed Debian font files: "source:target name"
debian_fonts=(
  "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf:OpenSans-Regular.ttf"
  "/usr/share/fonts/truetype/open-sans/OpenSans-Italic.ttf:OpenSans-Italic.ttf"
  "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf:OpenSans-Bold.ttf"
  "/usr/share/fonts/opentype/inter/Inter-Regular.otf:Inter-Regular.otf"
  "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf:DroidSansFallbackFull.ttf"
)

# Debian packages downloaded, never installed (installed, they would change
# every program's fallback fonts): "package|file in the package:target name".
# apt checks what it downloads against the archive's signed lists.
debian_packages=(
  "fonts-lxgw-wenkai|usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf:LXGWWenKai-Regular.ttf"
  "fonts-noto-color-emoji|usr/share/fonts/truetype/noto/NotoColorEmoji.ttf:NotoColorEmoji.ttf"
)

for entry in "${debian_packages[@]}"; do
  package="${entry%%|*}"
  pair="${entry#*|}"
  target="$out/${pair##*:}"
  [ -f "$target" ] && continue
  work="$(mktemp -d)"
  chmod 755 "$work"
  if ! (cd "$work" && apt-get download "$package" >/dev/null 2>&1); then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update >/dev/null
    (cd "$work" && apt-get download "$package" >/dev/null)
  fi
  dpkg-deb -x "$work"/*.deb "$work/root"
  mv "$work/root/${pair%%:*}" "$target"
  rm -rf "$work"
done

for entry in "${debian_fonts[@]}"; do
  src="${entry%%:*}"
  target="$out/${entry##*:}"
  [ -f "$target" ] || cp "$src" "$target"
done

for entry in "${npm_fonts[@]}"; do
  IFS='|' read -r spec integrity files <<<"$entry"
  pending=0
  for pair in $files; do
    [ -f "$out/${pair##*:}" ] || pending=1
  done
  [ "$pending" -eq 0 ] && continue

  name="${spec%@*}"
  version="${spec##*@}"
  tarball="$cache/npm/$(echo "${name#@}" | tr '/' '-')-$version.tgz"
  if [ ! -f "$tarball" ]; then
    packed="$(cd "$cache/npm" && npm pack --silent "$spec")"
    mv "$cache/npm/$packed" "$tarball" 2>/dev/null || true
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    echo "fetch-fonts: $spec does not match its pinned integrity value" >&2
    rm -f "$tarball"
    exit 1
  fi
  work="$(mktemp -d)"
  tar -xzf "$tarball" -C "$work"
  for pair in $files; do
    file="${pair%%:*}"
    target="${pair##*:}"
    [ -f "$out/$target" ] && continue
    woff2_decompress "$work/package/files/$file.woff2" >/dev/null
    mv "$work/package/files/$file.ttf" "$out/$target"
  done
  rm -rf "$work"
done
