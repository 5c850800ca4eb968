"""Run by editors/test.sh: asks nibl-lsp over its pipes to rename a word
of a source, as an editor would, and prints the reason it gives for
refusing. Each editor's test then checks that its user is shown it.

Usage: refusal.py SERVER SOURCE LINE WORD NEW_NAME (LINE counts from 1)
"""
import json
import subprocess
import sys

server, source, line, word, name = sys.argv[1:6]
text = open(source, encoding="utf-8").read()
character = text.split("\n")[int(line) - 1].index(word)
uri = "file:///refusal/" + source.rsplit("/", 1)[-1]
messages = [
    {"id": 1, "method": "initialize", "params": {"capabilities": {}}},
    {"method": "initialized", "params": {}},
    {"method": "textDocument/didOpen", "params": {"textDocument": {
        "uri": uri, "languageId": "nibl", "version": 1, "text": text}}},
    {"id": 2, "method": "textDocument/rename", "params": {
        "textDocument": {"uri": uri}, "newName": name,
        "position": {"line": int(line) - 1, "character": character}}},
    {"id": 3, "method": "shutdown"},
    {"method": "exit"},
]
frames = b""
for message in messages:
    body = json.dumps(dict(jsonrpc="2.0", **message)).encode()
    frames += b"Content-Length: %d\r\n\r\n" % len(body) + body
out = subprocess.run([server], input=frames, capture_output=True, timeout=60).stdout
while out:
    head, _, out = out.partition(b"\r\n\r\n")
    length = int(head.split(b":")[1])
    answer, out = json.loads(out[:length]), out[length:]
    if answer.get("id") == 2 and "error" in answer:
        print(answer["error"]["message"])
