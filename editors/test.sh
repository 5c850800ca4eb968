#!/usr/bin/env bash
# Tests the editor files with the real editors, in batch mode: Vim, Neovim,
# Emacs, and for VS Code the libraries it tokenises with, its problem
# matcher's regular expression and the .vsix package. Each editor writes
# down what it sees; this script compares that with the highlight table
# (editors/tests/highlight.txt) and with what nibl itself prints for the
# faulty sources. With nibl-lsp from the build tree on the PATH, each
# editor's client of the language server (Neovim's own, Vim's ALE, Emacs's
# Eglot, and the VS Code extension's under node) is checked against what
# nibl prints for the same source. Then it installs the build into a
# temporary prefix and has each editor find the files there.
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
sed -n 's/^nibl: .*: Line \([0-9]*\): .*$/\1|&/p' "$work/lsp-typed/lsp.err" > "$work/expected.typed"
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
  same "vim: detection" "$work/expected.detect" "$work/detect.vim"
  same "vim: detection on writing" "$work/expected.write" "$work/write.vim"
  colours vim
  found vim "ale nibl_lsp $editors/vim/ale_linters/nibl/nibl_lsp.vim"
  if have_lsp vim; then
    # ALE's messages are of one line: the explanation follows nibl's.
    NIBL_TAG=vim-ale PATH=$lsp_path timeout 120 vim -X -n -Nu NONE -i NONE -es \
      -S "$tests/vim_ale_test.vim" < /dev/null > "$work/vim-ale.log" 2>&1 ||
      { fail "vim with ALE ended with status $?"; cat "$work/vim-ale.log"; }
    if [ -e "$work/no-ale.vim-ale" ]; then
      missing vim-ale
    else
      served vim-ale
      prefixed "vim-ale: the location list after typing" "$work/expected.typed" "$work/typed.vim-ale"
    fi
  fi
fi

if have nvim; then
  echo "== nvim: $(nvim --version | head -1)"
  NIBL_TAG=nvim timeout 120 nvim --headless -n -u NONE -i NONE -es \
    -S "$tests/vim_test.vim" < /dev/null > "$work/nvim.log" 2>&1 ||
    { fail "nvim ended with status $?"; cat "$work/nvim.log"; }
  check nvim make
  same "nvim: detection" "$work/expected.detect" "$work/detect.nvim"
  same "nvim: detection on writing" "$work/expected.write" "$work/write.nvim"
  colours nvim
  found nvim "lua $editors/vim/lua/nibl/lsp.lua"
  if have_lsp nvim; then
    NIBL_TAG=nvim-lsp PATH=$lsp_path timeout 120 nvim --headless -n -u NONE -i NONE \
      -c "luafile $tests/nvim_lsp_test.lua" < /dev/null > "$work/nvim-lsp.log" 2>&1 ||
      { fail "nvim with the server ended with status $?"; cat "$work/nvim-lsp.log"; }
    echo "clients 0" > "$work/expected.off"
    served nvim-lsp off lens hover float definition typed renamed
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
    same "emacs ($setup): detection" "$work/expected.detect" "$work/detect.emacs-$setup"
    if [ "$setup" = require ]; then loaded=t; else loaded=nil; fi
    printf '%s\n' "before $loaded t" 'after t' > "$work/expected.loaded"
    same "emacs ($setup): what loads when" "$work/expected.loaded" \
      "$work/loaded.emacs-$setup"
  done
  # Without -Q, so that Debian's elpa-eglot is there. Eglot loaded first,
  # then the mode by its autoloads; and the other way round.
  if have_lsp emacs; then
    for order in eglot mode; do
      NIBL_TAG=emacs-lsp-$order NIBL_ORDER=$order PATH=$lsp_path timeout 120 \
        emacs --batch -l "$tests/emacs_lsp_test.el" < /dev/null 2> "$work/emacs-lsp.log" ||
        { fail "emacs with eglot ($order) ended with status $?"; cat "$work/emacs-lsp.log"; }
      if [ -e "$work/no-eglot.emacs-lsp-$order" ]; then
        missing elpa-eglot
        break
      fi
      served "emacs-lsp-$order" hover eldoc definition typed renamed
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
