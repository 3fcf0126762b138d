#!/usr/bin/env bash
# Fuzzes each target of build-sanitize/ (see scripts/sanitize.sh) for a while, two at a time:
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
# Without names, every target whose faults found so far are all fixed.
# New inputs go to a scratch corpus, not the repository. A finding is saved under
# build-sanitize/fuzz-findings/<target>/ and fails the run; add it to tests/fuzz/corpus/<target>/
# once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=build-sanitize
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target, except those with reproducers in tests/fuzz/pending/: they would only find again
  # the faults still waiting for their fixes.
  for corpus in tests/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if [ -n "$(ls -A "tests/fuzz/pending/$target" 2>/dev/null)" ]; then
      echo "fuzz $target: skipped while tests/fuzz/pending/$target/ holds unfixed faults"
    else
      targets+=("$target")
    fi
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

fuzz_one() {
  local target=$1 seconds=$2 build=$3 scratch=$4
  local findings="$build/fuzz-findings/$target"
  mkdir -p "$findings" "$scratch/$target"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$scratch/$target" "tests/fuzz/corpus/$target" \
    >"$scratch/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    echo "fuzz $target: FOUND a fault, input saved in $findings/"
    tail -n 60 "$scratch/$target.log"
    return 1
  fi
}
export -f fuzz_one

printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds" "$build" "$scratch"
