#!/bin/sh
# Checks an installed nibl's editor files: that they and the links to them
# are where Vim, Neovim and Emacs look, and, with "editors", that each
# editor installed here finds them by itself: it takes a nibl source for
# nibl, highlights it and leaves another assembler's source alone.
#
# Usage: installed.sh SOURCE_DIR PREFIX [editors]
#
# Under the prefix /usr the editors run with the system's own setup, as a
# new user's would; under any other prefix they are pointed at it the way
# /usr is found. A missing editor is passed over, unless CI is "true".
set -eu
source_dir=$1
prefix=$2
mode=${3:-files}
if [ "$prefix" = /usr ]; then etc=/etc; else etc=$prefix/etc; fi
vim_dir=$prefix/share/vim-nibl
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for f in $(cd "$source_dir/editors/vim" && find . -type f | sort); do
  cmp -s "$source_dir/editors/vim/$f" "$vim_dir/$f" ||
    fail "$vim_dir/${f#./} is not the source's"
done
for pack in vim/vimfiles nvim/site; do
  link=$prefix/share/$pack/pack/nibl/start/nibl
  # Relative, so that the link holds in the tree that a package stages.
  case $(readlink "$link" || true) in
    /* | "") fail "$link is no relative link" ;;
  esac
  [ "$(realpath "$link")" = "$(realpath "$vim_dir")" ] ||
    fail "$link does not lead to $vim_dir"
done
cmp -s "$source_dir/editors/emacs/nibl-mode.el" \
  "$prefix/share/emacs/site-lisp/nibl-mode.el" ||
  fail "no nibl-mode.el in $prefix/share/emacs/site-lisp"
cmp -s "$source_dir/editors/emacs/50nibl-mode.el" \
  "$etc/emacs/site-start.d/50nibl-mode.el" ||
  fail "no 50nibl-mode.el in $etc/emacs/site-start.d"

if [ "$mode" = editors ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  tests=$source_dir/editors/tests
  cp "$tests/sample.asm" "$tests/highlight.txt" "$source_dir/examples/tour.asm" \
    "$tests/detect/x86.asm" "$work/"
  printf '%s\n' tour.asm x86.asm > "$work/detect-cases"
  printf '%s\n' 'tour.asm|nibl' 'x86.asm|asm' > "$work/expected.detect"
  { echo "nibl nibl"; grep -v '^#' "$tests/highlight.txt"; } > "$work/expected.highlight"

  have() {
    command -v "$1" > /dev/null && return 0
    [ "${CI:-}" = true ] && fail "$1 is not installed"
    echo "installed.sh: no $1 here, passed over" >&2
    return 1
  }
  compare() {  # tag
    [ ! -e "$work/error.$1" ] || fail "$1: $(cat "$work/error.$1")"
    for what in detect highlight; do
      diff -u "$work/expected.$what" "$work/$what.$1" ||
        fail "$1 sees $what differently"
    done
  }
  # The language server's clients: Neovim's Lua module, and the linter
  # that ALE loads in Vim.
  vim_real=$(realpath "$vim_dir")
  found() {  # tag expected
    if grep -qx 'ale missing' "$work/found.$1" 2> /dev/null; then
      [ "${CI:-}" != true ] || fail "vim-ale is not installed"
      echo "installed.sh: no vim-ale here, passed over" >&2
    else
      echo "$2" | diff -u - "$work/found.$1" || fail "$1 does not find the client's files"
    fi
  }
  export NIBL_EDITORS="$source_dir/editors" NIBL_WORK="$work" NIBL_RTP=no

  if have vim; then
    # A new user's Vim, in a terminal with colours: the system's vimrc, then
    # defaults.vim, then the plugins and packages of the package path.
    if [ "$prefix" = /usr ]; then pack=; else pack="set packpath^=$prefix/share/vim/vimfiles"; fi
    NIBL_TAG=vim timeout 120 vim -X -n -i NONE -es --cmd "$pack" \
      --cmd 'set t_Co=256' \
      --cmd 'if filereadable("/etc/vim/vimrc") | source /etc/vim/vimrc | endif' \
      --cmd 'source $VIMRUNTIME/defaults.vim' \
      -S "$tests/vim_test.vim" < /dev/null > /dev/null || fail "vim ended with status $?"
    compare vim
    found vim "ale nibl_lsp $vim_real/ale_linters/nibl/nibl_lsp.vim"
  fi
  if have nvim; then
    data=${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
    [ "$prefix" = /usr ] || data=$prefix/share:$data
    NIBL_TAG=nvim XDG_DATA_DIRS=$data timeout 120 nvim --headless -n -i NONE \
      -S "$tests/vim_test.vim" < /dev/null > /dev/null 2>&1 ||
      fail "nvim ended with status $?"
    compare nvim
    found nvim "lua $vim_real/lua/nibl/lsp.lua"
  fi
  if have emacs; then
    if [ "$prefix" = /usr ]; then
      NIBL_TAG=emacs NIBL_SETUP=installed timeout 120 emacs --batch \
        -l "$tests/emacs_test.el" < /dev/null 2> /dev/null ||
        fail "emacs ended with status $?"
    else
      NIBL_TAG=emacs NIBL_SETUP=site-start \
        NIBL_LISP="$prefix/share/emacs/site-lisp" \
        NIBL_SITE_START="$etc/emacs/site-start.d/50nibl-mode.el" \
        timeout 120 emacs -Q --batch -l "$tests/emacs_test.el" \
        < /dev/null 2> /dev/null || fail "emacs ended with status $?"
    fi
    compare emacs
    # Autoloaded: the mode loads with the first nibl source, and nibl's
    # messages are known to compile before that.
    printf '%s\n' 'before nil t' 'after t' | diff -u - "$work/loaded.emacs" ||
      fail "emacs does not autoload nibl-mode"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "installed.sh: $failures failures under $prefix" >&2
  exit 1
fi
echo "the editor files under $prefix are where the editors look${mode:+ ($mode)}"
