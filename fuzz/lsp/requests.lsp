Content-Length: 57

{"jsonrpc": "2.0", "method": "initialized", "params": {}}Content-Length: 332

{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": "file:///w/count.asm", "languageId": "nibl", "version": 1, "text": "; count\nstart:  equ     3\n        tia     start ; été 😀\nloop:   cal     dspr\n        aia     -1\n        jump    loop\ntable:  dn      1, 2, 3, 4, 5\n        end\n"}}}Content-Length: 161

{"jsonrpc": "2.0", "id": 1, "method": "textDocument/hover", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 5, "character": 17}}}Content-Length: 166

{"jsonrpc": "2.0", "id": 2, "method": "textDocument/definition", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 5, "character": 17}}}Content-Length: 206

{"jsonrpc": "2.0", "id": 3, "method": "textDocument/references", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 3, "character": 1}, "context": {"includeDeclaration": true}}}Content-Length: 172

{"jsonrpc": "2.0", "id": 4, "method": "textDocument/documentHighlight", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 3, "character": 1}}}Content-Length: 168

{"jsonrpc": "2.0", "id": 5, "method": "textDocument/prepareRename", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 3, "character": 1}}}Content-Length: 181

{"jsonrpc": "2.0", "id": 6, "method": "textDocument/rename", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 3, "character": 1}, "newName": "again"}}Content-Length: 128

{"jsonrpc": "2.0", "id": 7, "method": "textDocument/documentSymbol", "params": {"textDocument": {"uri": "file:///w/count.asm"}}}Content-Length: 165

{"jsonrpc": "2.0", "id": 8, "method": "textDocument/completion", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 4, "character": 8}}}Content-Length: 169

{"jsonrpc": "2.0", "id": 9, "method": "textDocument/signatureHelp", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 2, "character": 17}}}Content-Length: 134

{"jsonrpc": "2.0", "id": 10, "method": "textDocument/semanticTokens/full", "params": {"textDocument": {"uri": "file:///w/count.asm"}}}Content-Length: 220

{"jsonrpc": "2.0", "id": 11, "method": "textDocument/semanticTokens/range", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "range": {"start": {"line": 1, "character": 0}, "end": {"line": 3, "character": 0}}}}Content-Length: 209

{"jsonrpc": "2.0", "id": 12, "method": "textDocument/inlayHint", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "range": {"start": {"line": 0, "character": 0}, "end": {"line": 9, "character": 0}}}}Content-Length: 123

{"jsonrpc": "2.0", "id": 13, "method": "textDocument/codeLens", "params": {"textDocument": {"uri": "file:///w/count.asm"}}}Content-Length: 175

{"jsonrpc": "2.0", "id": 14, "method": "textDocument/formatting", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "options": {"tabSize": 4, "insertSpaces": false}}}Content-Length: 264

{"jsonrpc": "2.0", "id": 15, "method": "textDocument/rangeFormatting", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "range": {"start": {"line": 1, "character": 0}, "end": {"line": 3, "character": 0}}, "options": {"tabSize": 8, "insertSpaces": true}}}Content-Length: 50

{"jsonrpc": "2.0", "id": 16, "method": "shutdown"}Content-Length: 36

{"jsonrpc": "2.0", "method": "exit"}