#!/usr/bin/env bash
# Measures the lines that each fuzz target reaches in the files where the
# language server, the driver, the command line, the source reader, the
# platform layer and the readers and disassembler of nibl-dis live: every input of the target's corpus is run once in a
# build with clang's source-based coverage, and a table of the lines run
# and the lines there are comes out.
#
#   bash fuzz/run.sh 120 && bash fuzz/coverage.sh
#
# The corpus is the seeds and whatever the last fuzz/run.sh added to its
# scratch corpus in build-fuzz; the seeds alone without that. The build
# goes to build-coverage. Needs clang, libclang-rt-14-dev and llvm-14.
set -euo pipefail
cd "$(dirname "$0")/.."
files=(lsp/server.cc src/driver/driver.cc src/driver/cli.cc src/source/source.cc
       src/platform/platform_posix.cc src/object/image_files.cc src/disasm/disasm.cc)
targets=(nibl_fuzz nibl_fuzz_service nibl_fuzz_lsp nibl_fuzz_driver nibl_fuzz_dis)
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S . -B build-coverage -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIBL_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" > /dev/null
cmake --build build-coverage -j "${JOBS:-$(nproc)}" --target "${targets[@]}" > /dev/null

sources=(examples tests/golden fuzz/corpus)
declare -A corpus=(
  [nibl_fuzz]="${sources[*]} build-fuzz/corpus"
  [nibl_fuzz_service]="${sources[*]} build-fuzz/corpus"
  [nibl_fuzz_lsp]="fuzz/lsp build-fuzz/corpus-lsp"
  [nibl_fuzz_driver]="${sources[*]} fuzz/driver build-fuzz/corpus-driver"
  [nibl_fuzz_dis]="examples/expected tests/golden/expected fuzz/dis build-fuzz/corpus-dis"
)
# As fuzz/run.sh gives them: an input is not cut shorter than it made it.
declare -A max_len=([nibl_fuzz_lsp]=65536 [nibl_fuzz_driver]=262144)

profiles=build-coverage/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
printf '%-18s' target
for file in "${files[@]}"; do printf ' %-22s' "${file##*/}"; done
printf '\n'
for target in "${targets[@]}"; do
  dirs=()
  for dir in ${corpus[$target]}; do
    # A directory of inputs only: the sources' folders also hold expected/.
    if [ -d "$dir" ]; then
      flat="$profiles/$target-inputs/${dir//\//_}"
      mkdir -p "$flat"
      find "$dir" -maxdepth 1 -type f -exec cp {} "$flat/" \;
      dirs+=("$flat")
    fi
  done
  run=(-runs=0)
  [ -n "${max_len[$target]:-}" ] && run+=(-max_len="${max_len[$target]}")
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
    "build-coverage/$target" "${run[@]}" "${dirs[@]}" > /dev/null 2>&1
  llvm-profdata-14 merge -sparse "$profiles/$target"-*.profraw -o "$profiles/$target.profdata"
  printf '%-18s' "$target"
  for file in "${files[@]}"; do
    # The columns of the file's row: regions (3), functions (3), then the
    # lines, the missed ones and the share. A file that the target does not
    # hold has no row.
    row=$(llvm-cov-14 report "build-coverage/$target" -instr-profile="$profiles/$target.profdata" \
            "$file" 2> /dev/null | awk -v f="$file" '$1 ~ ("(^|/)" f "$") { print $8, $9, $10 }' || true)
    if [ -z "$row" ]; then
      printf ' %-22s' "-"
    else
      read -r total missed share <<< "$row"
      printf ' %-22s' "$((total - missed))/$total ($share)"
    fi
  done
  printf '\n'
done
