#!/usr/bin/env bash
# Builds the fuzz target and runs it for the given number of seconds
# (default: until stopped). Any crash, hang, leak or sanitizer report stops
# it with a non-zero status and leaves the input in fuzz/findings/.
#
#   bash fuzz/run.sh 120      # two minutes, as CI does
#   bash fuzz/run.sh          # as long as you like; Ctrl-C to stop
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-0}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIBL_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target nibl_fuzz

# The seeds are the example programs, the golden sources and the extra
# inputs in fuzz/corpus; new inputs go to a scratch corpus.
work=build-fuzz/corpus
mkdir -p "$work" fuzz/findings
for seed in examples/*.asm tests/golden/*.asm fuzz/corpus/*; do
  [ -e "$work/${seed##*/}" ] || cp "$seed" "$work/"
done
args=(-dict=fuzz/nibl.dict -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix=fuzz/findings/)
[ "$seconds" -gt 0 ] && args+=(-max_total_time="$seconds")
ASAN_OPTIONS=detect_leaks=1 build-fuzz/nibl_fuzz "${args[@]}" "$work"
