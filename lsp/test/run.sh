#!/bin/sh
# Runs the protocol-level client test: client_test.js against the built
# nibl-lsp, beside the built nibl, with an emulator for both when given.
# Without node, or without `npm ci` run in lsp/test, it is passed over
# (status 77, which ctest reports as skipped), unless CI is "true".
#
#   sh lsp/test/run.sh SERVER NIBL [EMULATOR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  if [ "${CI:-}" = true ]; then
    echo "lsp client test: $1" >&2
    exit 1
  fi
  echo "lsp client test passed over: $1"
  exit 77
}
command -v node > /dev/null || skip "no node here"
[ -d "$here/node_modules/vscode-languageserver-protocol" ] || skip "run npm ci in lsp/test first"
set -- --server "$1" --nibl "$2" ${3:+--emulator "$3"} --source-dir "$(dirname "$(dirname "$here")")"
exec node "$here/client_test.js" "$@"
