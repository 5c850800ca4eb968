#!/bin/sh
# Starts the language server given as the arguments (a path, or a command
# such as "wine nibl-lsp.exe"), opens a faulty document, and checks that it
# answers initialize with its name, publishes the document's error, and
# ends with status 0 after shutdown and exit. For the installed program
# and the one in the Windows zip.
set -eu
frame() { printf 'Content-Length: %s\r\n\r\n%s' "$(printf '%s' "$1" | wc -c | tr -d ' ')" "$1"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
  frame '{"jsonrpc":"2.0","method":"initialized","params":{}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/hand%20shake.asm","languageId":"nibl","version":1,"text":"        tia     16\r\n"}}}'
  frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
  frame '{"jsonrpc":"2.0","method":"exit"}'
} > "$work/in"
status=0
"$@" < "$work/in" > "$work/out" 2> "$work/err" || status=$?
fail() { echo "handshake: $*" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "status $status"
grep -q '"name":"nibl-lsp"' "$work/out" || fail "no serverInfo"
grep -q '"code":"integer-overflow"' "$work/out" || fail "no diagnostic"
grep -q '"message":"Interger overflow.\\n' "$work/out" || fail "no message"
grep -q '"id":2,"jsonrpc":"2.0","result":null' "$work/out" || fail "no answer to shutdown"
echo "handshake: $* answers"
