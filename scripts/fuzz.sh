#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build (BUILD, default build-fuzz)
# for SECONDS each (default 20), several at once, each from its seeds and
# the corpus it kept from earlier runs (BUILD/fuzz/corpus/<name>). A crash,
# leak, sanitizer report or time-out fails the run; the input that caused
# it is left in BUILD/fuzz/crashes/ and the harness's log is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
jobs=${ORV_FUZZ_JOBS:-$(nproc)}
out="$build/fuzz"
mkdir -p "$out/crashes" "$out/logs"

run_one() {
  local bin=$1 seconds=$2 out=$3 name
  name=$(basename "$bin")
  name=${name#fuzz_}
  mkdir -p "$out/corpus/$name"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/crashes/$name-" "$out/corpus/$name" "$out/seeds/$name" >"$out/logs/$name.log" 2>&1; then
    echo "fuzz_$name failed:"
    tail -n 60 "$out/logs/$name.log"
    return 1
  fi
  echo "fuzz_$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$name.log" | grep -o '[0-9]*$') runs"
}
export -f run_one

ls "$out"/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
