#!/bin/sh
# Installs the build into a temporary prefix, then assembles an example
# with the installed program and reads its manual page.
set -eu
build=$1
source_dir=$2
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/nibl"
ls "$prefix/share/man/man1/nibl.1"* > /dev/null
cmp "$prefix/share/doc/nibl/copyright" "$source_dir/LICENSE"
# The error reference, where nibl-lsp looks for it from bin.
cmp "$prefix/share/doc/nibl/errors.html" "$source_dir/doc/errors.html"

cp "$source_dir/examples/tour.asm" "$work/"
(cd "$work" && "$prefix/bin/nibl" -ds tour.asm > tour.lst)
cmp "$work/tour.lst" "$source_dir/examples/expected/tour.lst"
cmp "$work/tour.dmp" "$source_dir/examples/expected/tour.dmp"
cmp "$work/tour.fxp" "$source_dir/examples/expected/tour.fxp"

if command -v man > /dev/null; then
  MANPATH="$prefix/share/man" man -P cat nibl 2> /dev/null | grep -q "Tetrabit"
fi
# The formatter, with its manual page: it lays a squeezed example out as
# the built one does.
test -x "$prefix/bin/nibl-format"
ls "$prefix/share/man/man1/nibl-format.1"* > /dev/null
sed 's/  */ /g' "$source_dir/examples/tour.asm" > "$work/messy.asm"
"$prefix/bin/nibl-format" "$work/messy.asm" > "$work/formatted.asm"
"$build/format/nibl-format" "$work/messy.asm" | cmp - "$work/formatted.asm"
if cmp -s "$work/messy.asm" "$work/formatted.asm"; then
  echo "the installed formatter changed nothing" >&2
  exit 1
fi
# The language server, where the build has one: its manual page, and a
# short conversation.
if [ -e "$build/lsp/nibl-lsp" ]; then
  test -x "$prefix/bin/nibl-lsp"
  ls "$prefix/share/man/man1/nibl-lsp.1"* > /dev/null
  sh "$source_dir/lsp/test/handshake.sh" "$prefix/bin/nibl-lsp" > /dev/null
fi
# The editor files, and the links through which the editors find them.
sh "$source_dir/editors/tests/installed.sh" "$source_dir" "$prefix" > /dev/null

echo "installed nibl works"
