#!/usr/bin/env bash
# Tests the editor files with the real editors, in batch mode: Vim, Neovim,
# Emacs, and for VS Code the libraries it tokenises with, its problem
# matcher's regular expression and the .vsix package. Each editor writes
# down what it sees; this script compares that with the highlight table
# (editors/tests/highlight.txt) and with what nibl itself prints for the
# faulty sources. With nibl-lsp from the build tree on the PATH, each
# editor's client of the language server (Neovim's own, Vim's ALE, Emacs's
# Eglot, and the VS Code extension's under node) is checked against what
# nibl prints for the same source; Neovim's, ALE's and Eglot's also as a
# learner uses them: a typo's mark and its quick fix, assembled as nibl
# assembles the mended source, the hovers of a statement line, a refused
# rename, a provisional warning, and the layout that nibl-format gives.
# Then it installs the build into a temporary prefix and has each editor
# find the files there.
#
# Usage: editors/test.sh BUILD_DIR
#
# NIBL_LSP, when set, is the server to test with; otherwise it is looked
# up in BUILD_DIR. An editor, a client or a server that is not there is
# passed over, unless CI is "true". VS Code's part needs `npm ci` run in
# editors/vscode first.
set -euo pipefail

build=$(cd "$1" && pwd)
editors=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$editors")
tests=$editors/tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# :make and M-x compile run "nibl" from the PATH. The language server goes
# on it only for the tests of its clients: the rest shows the editors as
# they are without one.
mkdir "$work/bin"
ln -s "$build/nibl" "$work/bin/nibl"
export PATH="$work/bin:$PATH"
# nibl-lsp: where NIBL_LSP says, or wherever the build tree has it.
# A package's staging tree may hold an older copy.
lsp=${NIBL_LSP:-$(find "$build" -name nibl-lsp -type f -perm -u+x \
  -not -path '*/_CPack_Packages/*' -print -quit)}
lsp_path=$PATH
# nibl-format, for the layout that :ALEFix and Neovim's gq make.
format=$(find "$build" -name nibl-format -type f -perm -u+x \
  -not -path '*/_CPack_Packages/*' -print -quit)
[ -n "$format" ] || echo "== no nibl-format in $build: the layout is not tested"
[ -z "$lsp" ] || lsp_path="$(cd "$(dirname "$lsp")" && pwd):$PATH"
export NIBL_EDITORS="$editors" NIBL_WORK="$work"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
# same WHAT EXPECTED ACTUAL
same() {
  if [ -e "$3" ] && diff -u "$2" "$3" > "$work/diff"; then
    pass
  else
    fail "$1"
    cat "$work/diff" 2> /dev/null || echo "(no $3)"
  fi
}
# missing WHAT: the tests that need WHAT are passed over, or fail on CI.
missing() {
  if [ "${CI:-}" = true ]; then
    fail "$1 is not installed"
  else
    echo "== no $1 here: its tests are passed over"
  fi
}
have() {
  command -v "$1" > /dev/null && return 0
  missing "$1"
  return 1
}
have_lsp() {
  [ -n "$lsp" ] && return 0
  if [ "${CI:-}" = true ]; then
    fail "$1: no nibl-lsp in $build"
  else
    echo "== no nibl-lsp in $build: $1's tests with the server are passed over"
  fi
  return 1
}
# prefixed WHAT EXPECTED ACTUAL: each line of ACTUAL is its line of
# EXPECTED, alone or followed by a blank and more.
prefixed() {
  if [ -e "$3" ] && [ "$(wc -l < "$2")" -eq "$(wc -l < "$3")" ] &&
    paste -d '\n' "$2" "$3" | awk '
      NR % 2 { want = $0; next }
      { n = length(want) }
      substr($0, 1, n) != want || (length($0) > n && substr($0, n + 1, 1) != " ") { bad = 1 }
      END { exit bad }'; then
    pass
  else
    fail "$1"
    echo "expected:"; cat "$2"; echo "got:"; cat "$3" 2> /dev/null || echo "(no $3)"
  fi
}

# The cases. The sample is nibl that assembles but for the one line that
# names the refused subroutine.
cp "$tests/sample.asm" "$tests/highlight.txt" "$tests/faulty.asm" \
  "$tests/my prog.asm" "$work/"
mkdir -p "$work/sub/dir" "$work/examples" "$work/detect"
cp "$tests/late.asm" "$work/sub/dir/"
{ echo "nibl nibl"; grep -v '^#' "$tests/highlight.txt"; } > "$work/expected.highlight"
(cd "$work" && { nibl sample.asm > /dev/null 2> sample.err || true; })
refused=$(grep -n 'cal *inpt' "$tests/sample.asm" | cut -d: -f1)
echo "nibl: sample.asm: Line $refused: Operand error." > "$work/sample.expected"
same "nibl refuses the sample's one faulty line alone" "$work/sample.expected" "$work/sample.err"

# Each faulty source's messages, as the quickfix entries they must give:
# valid|file|line|message. The listing, on standard output, interleaves
# with them where pass 2 finds the errors.
faulty=(faulty.asm "my prog.asm" sub/dir/late.asm)
for src in "${faulty[@]}"; do
  status=0
  (cd "$work" && nibl "$src" > "$src.out" 2> "$src.err") || status=$?
  (cd "$work" && nibl "$src" > "$src.mixed" 2>&1) || true
  sed -n 's/^nibl: \(.*\): Line \([0-9]*\): \(.*\)\.$/1|\1|\2|\3/p' "$work/$src.err" \
    > "$work/$src.expected"
  if [ "$status" -ne 1 ] || [ ! -s "$work/$src.expected" ] ||
    [ "$(wc -l < "$work/$src.expected")" -ne "$(wc -l < "$work/$src.err")" ]; then
    fail "nibl's messages for $src are not what the cases need"
  fi
  printf '%s\n' "$src.err" "$src.mixed" >> "$work/qf-cases"
done
grep -q '^[0-9a-f][0-9a-f]:' "$work/sub/dir/late.asm.mixed" ||
  fail "the listing of late.asm does not interleave with its messages"
printf '%s\n' "my prog.asm" sub/dir/late.asm > "$work/make-cases"
# The listing beside the source, with a line typed and not saved: what
# nibl prints on a terminal for the text as it is.
typed_listing='        ka'
echo "2 $typed_listing" > "$work/listing-case"
mkdir "$work/listing-typed"
sed "2i\\$typed_listing" "$tests/late.asm" > "$work/listing-typed/late.asm"
(cd "$work/listing-typed" && { nibl late.asm > "$work/expected.listing" 2>&1 || true; })

# Detection: the examples are nibl by their statements, marker.asm by its
# first line, data.nibl by its name; data.asm, marker.asm without the
# marker, and the sources of other assemblers are not.
cp "$source_dir"/examples/*.asm "$work/examples/"
cp "$tests"/detect/*.asm "$work/detect/"
sed 1d "$tests/detect/marker.asm" > "$work/detect/data.asm"
cp "$work/detect/data.asm" "$work/detect/data.nibl"
# The extensions in upper case: Vim matches names with their case.
cp "$work/detect/data.asm" "$work/detect/DATA.NIBL"
cp "$source_dir/examples/tour.asm" "$work/detect/TOUR.ASM"
cp "$tests/detect/marker.asm" "$work/detect/MARKER.ASM"
cp "$tests/detect/x86.asm" "$work/detect/X86.ASM"
(cd "$work" && ls examples/*.asm detect/*) > "$work/detect-cases"
while read -r name; do
  case $name in
    examples/* | detect/marker.asm | detect/MARKER.ASM | detect/TOUR.ASM | *.nibl | *.NIBL)
      echo "$name|nibl" ;;
    *) echo "$name|asm" ;;
  esac
done < "$work/detect-cases" > "$work/expected.detect"
while read -r name; do
  case $name in
    detect/marker.asm | detect/MARKER.ASM | *.nibl | *.NIBL) echo "$name|nibl" ;;
    *) echo "$name|other" ;;
  esac
done < "$work/detect-cases" > "$work/expected.vscode-detect"
# Vim: a new .asm file is asm until it is written; then it is read again.
# Each case is a new file's name and the source typed into it.
printf '%s\n' 'new.asm|examples/tour.asm' 'NEW.ASM|examples/counter.asm' \
  'new-x86.asm|detect/x86.asm' > "$work/write-cases"
printf '%s\n' 'new.asm|asm|nibl' 'NEW.ASM|asm|nibl' 'new-x86.asm|asm|asm' \
  > "$work/expected.write"

# The language server's case: a source that assembles, a line typed into
# it, a label's reference to hover over and look up, and a label to rename
# (count, but not count+1). Each is checked against nibl's own output.
mkdir -p "$work/lsp" "$work/lsp-typed" "$work/lsp-renamed"
cp "$tests/lsp.asm" "$work/lsp/"
typed_line=6 typed_text='tia 16' refer_line=9 refer=loop
rename_line=5 old_name=count new_name=total number_line=7 statement_line=6
printf '%s\n' 'source lsp/lsp.asm' "type $typed_line $typed_text" \
  "refer $refer_line $refer" "rename $rename_line $old_name $new_name" \
  "number $number_line 0" "statement $statement_line loop aia -1 ; down" > "$work/lsp-case"
(cd "$work/lsp" && nibl -ds lsp.asm > lsp.lst 2> lsp.err) && [ ! -s "$work/lsp/lsp.err" ] ||
  fail "nibl does not assemble lsp.asm cleanly"
# Each line's address and nibbles, as the listing shows them before the
# source text at column 12.
awk '{ p = substr($0, 1, 12); sub(/ +$/, "", p); if (p != "") print NR "|" p }' \
  "$work/lsp/lsp.lst" > "$work/expected.lens"
sed "${typed_line}i $typed_text" "$tests/lsp.asm" > "$work/lsp-typed/lsp.asm"
(cd "$work/lsp-typed" && { nibl lsp.asm > /dev/null 2> lsp.err || true; })
# The editors show the place: the message comes without it.
sed -n 's/^nibl: .*: Line \([0-9]*\): \(.*\)$/\1|\2/p' "$work/lsp-typed/lsp.err" > "$work/expected.typed"
if [ ! -s "$work/expected.typed" ] ||
  [ "$(wc -l < "$work/expected.typed")" -ne "$(wc -l < "$work/lsp-typed/lsp.err")" ]; then
  fail "nibl's messages for the typed line are not what the case needs"
fi
defined=$(grep -n "^${refer}[: ]" "$tests/lsp.asm" | cut -d: -f1)
echo "$defined|$refer" > "$work/expected.definition"
# A hover over the reference names the label's address and its line, and
# the nibbles of the reference's line, each at its address.
{
  echo "label $(sed -n "${defined}p" "$work/lsp/lsp.lst" | cut -c1-2)h line $defined"
  read -r address nibbles <<< "$(sed -n "${refer_line}p" "$work/lsp/lsp.lst" | cut -c1-12 | tr ':' ' ')"
  i=0
  for n in $nibbles; do
    printf '%02x %s\n' $((16#$address + i)) "$n"
    i=$((i + 1))
  done
} > "$work/expected.hover"
# A number's hover as an editor draws it: the nibbles of its line.
{
  read -r address nibbles <<< "$(sed -n "${number_line}p" "$work/lsp/lsp.lst" | cut -c1-12 | tr ':' ' ')"
  i=0
  for n in $nibbles; do
    printf '%02x %s\n' $((16#$address + i)) "$n"
    i=$((i + 1))
  done
} > "$work/expected.float"
# What an editor that prefers signature help to the hover shows on each
# part of a statement line: the line's nibbles, and the operand's form in
# the operand alone.
read -r address nibbles <<< "$(sed -n "${statement_line}p" "$work/lsp/lsp.lst" | cut -c1-12 | tr ':' ' ')"
stored=$(i=0; for n in $nibbles; do printf '%02x:%s\n' $((16#$address + i)) "$n"; i=$((i + 1)); done | paste -sd ' ')
printf '%s\n' "loop|$stored" "aia|$stored" "-1|signature aia n" ";|$stored" "down|$stored" \
  > "$work/expected.eldoc"
# The label renamed wherever it stands as a whole name, outside comments.
perl -pe 's{^([^;]*)}{$1 =~ s/(?<![A-Za-z0-9_+-])'"$old_name"'(?![A-Za-z0-9_+-])/'"$new_name"'/gr}e' \
  "$tests/lsp.asm" > "$work/expected.renamed"
cmp -s "$tests/lsp.asm" "$work/expected.renamed" && fail "the rename of the case changes nothing"

# learned KEY: the words of the learner's case KEY.
learned() { sed -n "s/^$1 //p" "$work/learner-case"; }
# The learner's cases, each in a directory of its own for each client:
# tai where tia was meant, marked on tai and mended by the quick fix; the
# line's nibbles on hovering over its label, mnemonic and comment once it
# is mended; and a line that pass 1 refuses, with the provisional warning
# that the line above it gets meanwhile.
typo_line=3 typo=tai meant=tia hovered_words='start tia three'
printf '%s\n' "typo $typo_line $typo $meant" "hover $typo_line $hovered_words" \
  "refuse $typo_line start $meant" > "$work/learner-case"
mkdir -p "$work/learner" "$work/learner-fixed"
cp "$tests/typo.asm" "$tests/provisional.asm" "$work/learner/"
# The typo's mark: on the word, with nibl's message less its place.
(cd "$work/learner" && { nibl typo.asm > /dev/null 2> typo.err || true; })
at=$(sed -n "${typo_line}p" "$tests/typo.asm" | grep -ob "\b$typo\b" | head -1 | cut -d: -f1)
[ -n "$at" ] || fail "the typo is not on line $typo_line"
message=$(sed -n "s/^nibl: typo.asm: Line $typo_line: //p" "$work/learner/typo.err")
[ -n "$message" ] && [ "$(wc -l < "$work/learner/typo.err")" -eq 1 ] ||
  fail "nibl's messages for typo.asm are not what the case needs"
echo "$typo_line|$at|$((at + ${#typo}))|$message" > "$work/expected.mark"
# The mended source, as nibl assembles it.
sed "${typo_line}s/\b$typo\b/$meant/" "$tests/typo.asm" > "$work/learner-fixed/typo.asm"
(cd "$work/learner-fixed" && nibl -ds typo.asm > typo.lst 2> typo.err) &&
  [ ! -s "$work/learner-fixed/typo.err" ] || fail "the mended typo.asm does not assemble"
# stored LST LINE: the nibbles that line LINE of the listing stores, as
# ADDRESS:NIBBLE each.
stored() {
  local address nibbles i=0 n
  read -r address nibbles <<< "$(sed -n "${2}p" "$1" | cut -c1-12 | tr ':' ' ')"
  for n in $nibbles; do printf '%02x:%s\n' $((16#$address + i)) "$n"; i=$((i + 1)); done |
    paste -sd ' '
}
nibbles=$(stored "$work/learner-fixed/typo.lst" "$typo_line")
[ -n "$nibbles" ] || fail "line $typo_line of the mended typo.asm stores nothing"
for word in $hovered_words; do echo "$word|$nibbles"; done > "$work/expected.learner-hover"
# Pass 1 stops at line 3; the reduced text, line 3 cut to its label, is
# what the provisional warnings come from.
(cd "$work/learner" && { nibl provisional.asm > /dev/null 2> provisional.err || true; })
refused_line=$(sed -n 's/^nibl: provisional.asm: Line \([0-9]*\): .*/\1/p' "$work/learner/provisional.err")
mkdir -p "$work/learner-reduced"
sed -E "${refused_line}s/^([A-Za-z_][A-Za-z0-9_+-]*:?).*/\1/" "$tests/provisional.asm" \
  > "$work/learner-reduced/provisional.asm"
(cd "$work/learner-reduced" && { nibl provisional.asm > /dev/null 2> provisional.err || true; })
{
  sed -n "s/^nibl: provisional.asm: Line \([0-9]*\): \(.*\)$/\1|warning|\2 (provisional, until line $refused_line is fixed)/p" \
    "$work/learner-reduced/provisional.err"
  sed -n 's/^nibl: provisional.asm: Line \([0-9]*\): \(.*\)$/\1|error|\2/p' "$work/learner/provisional.err"
} | sort -n > "$work/expected.provisional"
[ "$(wc -l < "$work/expected.provisional")" -eq 2 ] &&
  [ "$refused_line" = "$(wc -l < "$tests/provisional.asm")" ] ||
  fail "nibl's messages for provisional.asm are not what the case needs"
# Neovim's keys in a nibl buffer, and none with g:nibl_lsp_keys = 0; its
# omnifunc either way, and gq lays out through the server with the keys.
printf '%s\n' 'K|nibl-lsp: hover' 'gd|nibl-lsp: definition' 'grr|nibl-lsp: references' \
  'grn|nibl-lsp: rename' 'gra|nibl-lsp: code action' 'omnifunc|v:lua.vim.lsp.omnifunc' \
  "formatexpr|v:lua.require'nibl.lsp'.formatexpr()" 'diagnostic settings|as they were' \
  > "$work/expected.keys"
printf '%s\n' 'K|none' 'gd|none' 'grr|none' 'grn|none' 'gra|none' \
  'omnifunc|v:lua.vim.lsp.omnifunc' 'formatexpr|' > "$work/expected.keys-off"
# Drawn at the end of the line: Neovim's mark, then the message alone.
echo "$typo_line|■ $message" > "$work/expected.virtual"
echo whole > "$work/expected.float-whole"
printf '%s\n' unchanged shown > "$work/expected.refused"
# fresh TAG: the learner's sources for the client of TAG to edit.
fresh() {
  rm -rf "$work/learner-$1"
  mkdir "$work/learner-$1"
  cp "$tests/typo.asm" "$tests/provisional.asm" "$work/learner-$1/"
}
# The server's reason for refusing to rename the label to the mnemonic,
# asked over its pipes: what each editor must show.
if [ -n "$lsp" ]; then
  # shellcheck disable=SC2046
  python3 "$tests/refusal.py" "$lsp" "$work/learner-fixed/typo.asm" $(learned refuse) \
    > "$work/refusal" || true
  [ -s "$work/refusal" ] || fail "nibl-lsp does not refuse the case's rename"
fi
# learner TAG WHAT...: the results of a client on the learner's cases; the
# mended buffer is in learner-TAG/.
learner() {
  local tag=$1 what f
  shift
  for what in "$@"; do
    case $what in
      fixed)
        if (cd "$work/learner-$tag" && nibl -ds typo.asm > typo.lst 2> /dev/null); then
          for f in lst dmp fxp; do
            if cmp -s "$work/learner-fixed/typo.$f" "$work/learner-$tag/typo.$f"; then pass
            else fail "$tag: the mended buffer does not assemble to nibl's typo.$f"; fi
          done
        else
          fail "$tag: the buffer mended by the quick fix does not assemble"
          cat "$work/learner-$tag/typo.asm" 2> /dev/null
        fi ;;
      mark | provisional)
        # ALE joins a message's lines with a blank.
        if [ "$tag" = vim-ale ]; then
          prefixed "$tag: $what" "$work/expected.$what" "$work/$what.$tag"
        else
          same "$tag: $what" "$work/expected.$what" "$work/$what.$tag"
        fi ;;
      *) same "$tag: $what" "$work/expected.$what" "$work/$what.$tag" ;;
    esac
  done
}

# hovered TAG: of the hover, the first address and line its first line
# names, and each nibble line: "ADDRESSh  NIBBLE ...".
hovered() {
  local first
  first=$(head -1 "$work/hover.$1")
  echo "label $(grep -oiE '\b[0-9a-f]{2}h\b' <<< "$first" | head -1 | tr A-F a-f) $(grep -oE 'line [0-9]+' <<< "$first" | head -1)"
  grep -oE '^ +[0-9A-Fa-f]{2}h +[0-9A-Fa-f]( |$)' "$work/hover.$1" |
    awk '{ print tolower(substr($1, 1, 2)) " " tolower($2) }'
}
# served TAG WHAT...: the results of a client of the server.
served() {
  local tag=$1 what
  shift
  if [ -e "$work/error.$tag" ]; then
    fail "$tag stopped: $(cat "$work/error.$tag")"
  fi
  for what in "$@"; do
    case $what in
      hover)
        if [ -e "$work/hover.$tag" ]; then hovered "$tag" > "$work/hover-read.$tag"; fi
        same "$tag: hover" "$work/expected.hover" "$work/hover-read.$tag" ;;
      float)
        # As drawn: no escape or fence in sight, the number's two lines as
        # two, then the nibbles.
        if [ -e "$work/float.$tag" ]; then
          {
            ! grep -qE '\\|^```' "$work/float.$tag" || echo "an escape or a fence is drawn"
            sed -n 2p "$work/float.$tag" | grep -q '^As a nibble' ||
              echo "the number's second line is not a line of its own"
            { grep -oE '^ +[0-9a-f]{2}h +[0-9a-f]( |$)' "$work/float.$tag" || true; } |
              awk '{ print substr($1, 1, 2) " " $2 }'
          } > "$work/float-read.$tag"
        fi
        same "$tag: hover drawn" "$work/expected.float" "$work/float-read.$tag" ;;
      renamed)
        same "$tag: rename" "$work/expected.renamed" "$work/renamed.$tag"
        # The renamed source still assembles to the same image.
        if [ -e "$work/renamed.$tag" ]; then
          cp "$work/renamed.$tag" "$work/lsp-renamed/lsp.asm"
          if (cd "$work/lsp-renamed" && nibl -ds lsp.asm > /dev/null 2>&1) &&
            cmp -s "$work/lsp/lsp.dmp" "$work/lsp-renamed/lsp.dmp" &&
            cmp -s "$work/lsp/lsp.fxp" "$work/lsp-renamed/lsp.fxp"; then
            pass
          else
            fail "$tag: the renamed source does not assemble to the same image"
          fi
        fi ;;
      *) same "$tag: $what" "$work/expected.$what" "$work/$what.$tag" ;;
    esac
  done
}

# check TAG [make]: the results an editor wrote under TAG.
check() {
  local tag=$1
  if [ -e "$work/error.$tag" ]; then
    fail "$tag stopped: $(cat "$work/error.$tag")"
  fi
  same "$tag: highlighting" "$work/expected.highlight" "$work/highlight.$tag"
  for src in "${faulty[@]}"; do
    for stream in err mixed; do
      same "$tag: messages of $src.$stream" "$work/$src.expected" \
        "$work/$src.$stream.$tag"
    done
  done
  if [ "${2:-}" = make ]; then
    while read -r src; do
      same "$tag: compiling $src" "$work/$src.expected" "$work/$src.make.$tag"
    done < "$work/make-cases"
  fi
}

# listing TAG [scrollbind]: the listing that the editor showed beside the
# source, and whether the two windows scroll together.
listing() {
  cp "$work/expected.listing" "$work/expected.listing-$1"
  [ -z "${2:-}" ] || echo "scrollbind 1" >> "$work/expected.listing-$1"
  same "$1: the listing beside the source" "$work/expected.listing-$1" "$work/listing.$1"
}

# colours TAG: in the default colours, a label looks like no mnemonic or
# directive. The file names the highlight group that each kind ends in.
colours() {
  local label
  label=$(sed -n 's/^label //p' "$work/colours.$1" 2> /dev/null)
  if [ -n "$label" ] && ! grep -qxE "(instruction|directive) $label" "$work/colours.$1"; then
    pass
  else
    fail "$1: labels share a mnemonic's colour"
    cat "$work/colours.$1" 2> /dev/null || echo "(no colours.$1)"
  fi
}

# found TAG EXPECTED: where the editor found the client's files.
found() {
  if grep -qx 'ale missing' "$work/found.$1" 2> /dev/null; then
    missing vim-ale
  else
    echo "$2" > "$work/expected.found"
    same "$1: the client's files" "$work/expected.found" "$work/found.$1"
  fi
}

if have vim; then
  echo "== vim: $(vim --version | head -1)"
  # :make shows nibl's output on the terminal; it goes to a log.
  NIBL_TAG=vim timeout 120 vim -X -n -Nu NONE -i NONE -es \
    -S "$tests/vim_test.vim" < /dev/null > "$work/vim.log" 2>&1 ||
    { fail "vim ended with status $?"; cat "$work/vim.log"; }
  check vim make
  listing vim scrollbind
  same "vim: detection" "$work/expected.detect" "$work/detect.vim"
  same "vim: detection on writing" "$work/expected.write" "$work/write.vim"
  colours vim
  found vim "ale nibl_lsp $editors/vim/ale_linters/nibl/nibl_lsp.vim"
  if have_lsp vim; then
    # ALE's messages are of one line: the explanation follows nibl's.
    fresh vim-ale
    if [ -n "$format" ]; then
      sed 's/  */ /g' "$tests/lsp.asm" > "$work/learner-vim-ale/messy.asm"
      # As Vim's buffer has it by default: tabs, every 8 columns.
      "$format" --tabs --tab-size=8 "$work/learner-vim-ale/messy.asm" > "$work/expected.fixed-layout"
      cmp -s "$work/learner-vim-ale/messy.asm" "$work/expected.fixed-layout" &&
        fail "nibl-format leaves the messy source as it is"
    fi
    NIBL_TAG=vim-ale NIBL_FORMAT=$format PATH=$lsp_path timeout 120 vim -X -n -Nu NONE -i NONE -es \
      -S "$tests/vim_ale_test.vim" < /dev/null > "$work/vim-ale.log" 2>&1 ||
      { fail "vim with ALE ended with status $?"; cat "$work/vim-ale.log"; }
    if [ -e "$work/no-ale.vim-ale" ]; then
      missing vim-ale
    else
      served vim-ale
      prefixed "vim-ale: the location list after typing" "$work/expected.typed" "$work/typed.vim-ale"
      printf '%s\n' 'omnifunc|ale#completion#OmniFunc' 'fixers|nibl_format' \
        'registered|1' > "$work/expected.ale-setup"
      learner vim-ale ale-setup mark fixed learner-hover refused provisional
      [ -z "$format" ] || learner vim-ale fixed-layout
    fi
  fi
fi

if have nvim; then
  echo "== nvim: $(nvim --version | head -1)"
  NIBL_TAG=nvim timeout 120 nvim --headless -n -u NONE -i NONE -es \
    -S "$tests/vim_test.vim" < /dev/null > "$work/nvim.log" 2>&1 ||
    { fail "nvim ended with status $?"; cat "$work/nvim.log"; }
  check nvim make
  listing nvim scrollbind
  same "nvim: detection" "$work/expected.detect" "$work/detect.nvim"
  same "nvim: detection on writing" "$work/expected.write" "$work/write.nvim"
  colours nvim
  found nvim "lua $editors/vim/lua/nibl/lsp.lua"
  if have_lsp nvim; then
    fresh nvim-lsp
    # gq through the server lays out as nibl-format does, with spaces.
    if [ -n "$format" ]; then
      sed 's/  */ /g' "$tests/lsp.asm" > "$work/learner-nvim-lsp/messy.asm"
      "$format" "$work/learner-nvim-lsp/messy.asm" > "$work/expected.fixed-layout"
    fi
    NIBL_TAG=nvim-lsp PATH=$lsp_path timeout 120 nvim --headless -n -u NONE -i NONE \
      -c "luafile $tests/nvim_lsp_test.lua" < /dev/null > "$work/nvim-lsp.log" 2>&1 ||
      { fail "nvim with the server ended with status $?"; cat "$work/nvim-lsp.log"; }
    echo "clients 0" > "$work/expected.off"
    served nvim-lsp off lens hover float definition typed renamed
    learner nvim-lsp keys keys-off mark virtual float-whole fixed learner-hover refused provisional
    [ -z "$format" ] || learner nvim-lsp fixed-layout
  fi
fi

if have emacs; then
  echo "== emacs: $(emacs --version | head -1)"
  mkdir "$work/elisp"
  cp "$editors/emacs/nibl-mode.el" "$editors/emacs/50nibl-mode.el" "$work/elisp/"
  if (cd "$work/elisp" && emacs -Q --batch -L . \
    --eval '(setq byte-compile-error-on-warn t)' \
    -f batch-byte-compile nibl-mode.el 50nibl-mode.el); then
    pass
  else
    fail "emacs: the mode does not byte-compile without warnings"
  fi
  # Loaded whole, and compiled; autoloaded from Debian's startup file; and
  # autoloaded as Emacs makes the autoloads from the mode's cookies.
  for setup in require site-start cookies; do
    lisp=$editors/emacs
    [ "$setup" = require ] && lisp=$work/elisp
    NIBL_TAG=emacs-$setup NIBL_SETUP=$setup NIBL_LISP=$lisp timeout 120 \
      emacs -Q --batch -l "$tests/emacs_test.el" < /dev/null 2> "$work/emacs.log" ||
      { fail "emacs ($setup) ended with status $?"; cat "$work/emacs.log"; }
    check "emacs-$setup" make
    listing "emacs-$setup"
    same "emacs ($setup): detection" "$work/expected.detect" "$work/detect.emacs-$setup"
    if [ "$setup" = require ]; then loaded=t; else loaded=nil; fi
    printf '%s\n' "before $loaded t" 'after t' > "$work/expected.loaded"
    same "emacs ($setup): what loads when" "$work/expected.loaded" \
      "$work/loaded.emacs-$setup"
  done
  # Without -Q, so that Debian's elpa-eglot is there. Eglot loaded first,
  # then the mode by its autoloads; and the other way round.
  if have_lsp emacs; then
    # Without nibl-lsp on the PATH, the README's hook does nothing.
    fresh emacs-alone
    NIBL_TAG=emacs-alone NIBL_WITHOUT_SERVER=1 timeout 120 \
      emacs --batch -l "$tests/emacs_lsp_test.el" < /dev/null 2> "$work/emacs-alone.log" ||
      { fail "emacs without the server ended with status $?"; cat "$work/emacs-alone.log"; }
    if [ ! -e "$work/no-eglot.emacs-alone" ]; then
      printf '%s\n' 'mode nibl-mode' 'managed nil' 'errors none' > "$work/expected.without-server"
      same "emacs: without nibl-lsp" "$work/expected.without-server" "$work/without-server.emacs-alone"
      grep -q "^ *(add-hook 'nibl-mode-hook #'nibl-eglot-ensure)\$" "$source_dir/README.md" ||
        fail "the README does not give the hook that the test runs"
    fi
    for order in eglot mode; do
      fresh "emacs-lsp-$order"
      NIBL_TAG=emacs-lsp-$order NIBL_ORDER=$order PATH=$lsp_path timeout 120 \
        emacs --batch -l "$tests/emacs_lsp_test.el" < /dev/null 2> "$work/emacs-lsp.log" ||
        { fail "emacs with eglot ($order) ended with status $?"; cat "$work/emacs-lsp.log"; }
      if [ -e "$work/no-eglot.emacs-lsp-$order" ]; then
        missing elpa-eglot
        break
      fi
      served "emacs-lsp-$order" hover eldoc definition typed renamed
      learner "emacs-lsp-$order" mark fixed learner-hover refused provisional
    done
  fi
fi

if have node; then
  echo "== node: $(node --version), the VS Code extension"
  if [ ! -d "$editors/vscode/node_modules" ]; then
    fail "run npm ci in editors/vscode first"
  else
    NIBL_TAG=vscode timeout 120 node "$tests/vscode_test.js" ||
      fail "vscode_test.js ended with status $?"
    check vscode
    same "vscode: detection" "$work/expected.vscode-detect" "$work/detect.vscode"
    # The README's command, into a file of our own.
    if (cd "$editors/vscode" && npm run --silent package -- --out "$work/nibl.vsix" > "$work/vsce.log" 2>&1); then
      python3 - "$work/nibl.vsix" "$editors/vscode" "$work/vsix" > "$work/vsix.txt" << 'EOF'
import sys, zipfile
vsix, source = zipfile.ZipFile(sys.argv[1]), sys.argv[2]
for name in sorted(vsix.namelist()):
    print(name)
for packed, name in (("syntaxes/nibl.tmLanguage.json",) * 2,
                     ("language-configuration.json",) * 2,
                     ("LICENSE.txt", "../../LICENSE")):
    if vsix.read("extension/" + packed) != open(source + "/" + name, "rb").read():
        print("differs:", name)
vsix.extractall(sys.argv[3])
EOF
      printf '%s\n' '[Content_Types].xml' extension.vsixmanifest \
        extension/LICENSE.txt extension/dist/extension.js extension/dist/terminateProcess.sh \
        extension/language-configuration.json extension/package.json \
        extension/readme.md extension/syntaxes/nibl.tmLanguage.json \
        > "$work/expected.vsix"
      same "vscode: the package holds the extension and nothing else" \
        "$work/expected.vsix" "$work/vsix.txt"
      # The extension from the package, with a stub of VS Code's module and
      # the real language client in it.
      lsp_dir=
      if have_lsp vscode; then lsp_dir=$(dirname "$lsp"); lsp_dir=$(cd "$lsp_dir" && pwd); fi
      NIBL_TAG=vscode-lsp NIBL_EXTENSION="$work/vsix" NIBL_LSP_DIR=$lsp_dir timeout 120 \
        node "$tests/vscode_extension_test.js" || fail "vscode_extension_test.js ended with status $?"
      {
        echo 'no server|-|-'
        echo 'a path that is no program|-|warning'
        if [ -n "$lsp_dir" ]; then
          echo 'turned off|-|-'
          echo "the path set|$lsp_dir/nibl-lsp --stdio|-"
        fi
      } > "$work/expected.choices"
      : > "$work/expected.none"
      same "vscode: what starts, and what is said" "$work/expected.choices" "$work/choices.vscode-lsp"
      same "vscode: the bundle loads nothing but Node's own modules" "$work/expected.none" \
        "$work/foreign.vscode-lsp"
      if [ -n "$lsp_dir" ]; then
        echo "$lsp_dir/nibl-lsp --stdio" > "$work/expected.spawned"
        served vscode-lsp spawned lens hover definition typed renamed
        same "vscode: the client uses only what the stub has" "$work/expected.none" \
          "$work/unknown.vscode-lsp"
      elif [ -e "$work/error.vscode-lsp" ]; then
        fail "vscode-lsp stopped: $(cat "$work/error.vscode-lsp")"
      fi
    else
      fail "vscode: packaging failed"
      cat "$work/vsce.log"
    fi
  fi
fi

echo "== the installed layout"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
if bash "$tests/installed.sh" "$source_dir" "$prefix" editors; then pass; else fail "installed layout"; fi

echo "editors: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
