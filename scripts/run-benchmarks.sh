#!/usr/bin/env bash
# Runs the benchmarks `make bench` built: every executable listed in
# BUILD_DIR/benchmarks.txt, or those whose name matches PATTERN (an extended
# regular expression). Further arguments go to each benchmark
# (--benchmark_filter=..., --benchmark_repetitions=...). Results are also
# written as JSON into BUILD_DIR/bench-results/.
set -uo pipefail

build="${1:-build}"
pattern="${2:-}"
shift $(( $# < 2 ? $# : 2 ))

list="$build/benchmarks.txt"
if [[ ! -f "$list" ]]; then
  echo "no $list: configure with the benchmarks on (NIVRA_BUILD_BENCH)" >&2
  exit 1
fi
mkdir -p "$build/bench-results"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" LC_ALL="${LC_ALL:-C.UTF-8}"

failed=()
ran=0
while IFS= read -r exe; do
  [[ -n "$exe" ]] || continue
  name="$(basename "$exe")"
  if [[ -n "$pattern" ]] && ! [[ "$name" =~ $pattern ]]; then
    continue
  fi
  echo "== $name"
  ran=$((ran + 1))
  if ! "$exe" --benchmark_out="$build/bench-results/$name.json" --benchmark_out_format=json "$@"; then
    failed+=("$name")
  fi
done < "$list"

if (( ran == 0 )); then
  echo "no benchmark matches '$pattern'" >&2
  exit 1
fi
if (( ${#failed[@]} > 0 )); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
