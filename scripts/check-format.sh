#!/usr/bin/env bash
# Checks the C++ files changed since BASE against .clang-format and names
# every one that differs; exits 1 when any does. BASE defaults to where this
# branch left origin/main (or main, where there is no origin); files changed
# but not yet committed count too. `make format` formats the whole tree.
#
# Usage: scripts/check-format.sh [BASE]
set -euo pipefail

cd "$(dirname "$0")/.."

base="${1:-}"
if [ -z "$base" ]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base="$(git merge-base HEAD "$ref")"
      break
    fi
  done
fi
if [ -z "$base" ]; then
  echo "check-format: no origin/main or main to compare with; name a base" >&2
  exit 2
fi

mapfile -t files < <({
  git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h'
  git ls-files --others --exclude-standard -- '*.cpp' '*.h'
} | sort -u)

bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done

if [ ${#bad[@]} -ne 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} changed C++ file(s) differ from .clang-format" \
    "(clang-format -i FILE, or make format):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "check-format: ${#files[@]} changed C++ file(s) formatted"
