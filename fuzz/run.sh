#!/usr/bin/env bash
# Builds the fuzz targets and runs them for the given number of seconds in
# all, shared among them (default: until stopped, one target at a time).
# Any crash, hang, leak or sanitizer report stops it with a non-zero status
# and leaves the input in fuzz/findings/.
#
#   bash fuzz/run.sh 120              # two minutes for all, as CI does
#   bash fuzz/run.sh 0 nibl_fuzz_service   # one target until Ctrl-C
#
# The targets: nibl_fuzz assembles any bytes as the program does;
# nibl_fuzz_service asks the language service everything about them;
# nibl_fuzz_lsp takes them as what a client sends the language server,
# from seeds of its own (fuzz/lsp) with a dictionary of its own;
# nibl_fuzz_driver writes them to a file and runs the command line's own
# path over it, its first byte choosing the options and the way the run
# ends, from the sources and seeds of its own (fuzz/driver).
#
# Each target may make inputs well past the bounds it meets: the language
# server's target bounds a message at 8 KiB and an analysed document at
# 4 KiB, and the source reader reads 64 KiB blocks, which a line of the
# driver's target must straddle.
#
# bash fuzz/coverage.sh measures the lines each target reaches.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-0}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(nibl_fuzz nibl_fuzz_service nibl_fuzz_lsp nibl_fuzz_driver)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIBL_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

# The seeds are the example programs, the golden sources and the extra
# inputs in fuzz/corpus, with fuzz/driver's beside them for the driver's
# target; new inputs go to a scratch corpus of each.
work=build-fuzz/corpus
mkdir -p "$work" build-fuzz/corpus-lsp build-fuzz/corpus-driver fuzz/findings
for seed in examples/*.asm tests/golden/*.asm fuzz/corpus/*; do
  [ -e "$work/${seed##*/}" ] || cp "$seed" "$work/"
  [ -e "build-fuzz/corpus-driver/${seed##*/}" ] || cp "$seed" build-fuzz/corpus-driver/
done
for seed in fuzz/lsp/*; do
  [ -e "build-fuzz/corpus-lsp/${seed##*/}" ] || cp "$seed" build-fuzz/corpus-lsp/
done
for seed in fuzz/driver/*; do
  [ -e "build-fuzz/corpus-driver/${seed##*/}" ] || cp "$seed" build-fuzz/corpus-driver/
done
args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix=fuzz/findings/)
share=0
[ "$seconds" -gt 0 ] && share=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
for target in "${targets[@]}"; do
  run=("${args[@]}")
  [ "$share" -gt 0 ] && run+=(-max_total_time="$share")
  corpus=$work
  case $target in
    nibl_fuzz_lsp)
      corpus=build-fuzz/corpus-lsp
      run+=(-dict=fuzz/lsp.dict -max_len=65536)
      ;;
    nibl_fuzz_driver)
      corpus=build-fuzz/corpus-driver
      run+=(-dict=fuzz/nibl.dict -max_len=262144)
      ;;
    *)
      run+=(-dict=fuzz/nibl.dict)
      ;;
  esac
  echo "== $target"
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/$target" "${run[@]}" "$corpus"
done
