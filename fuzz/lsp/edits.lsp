Content-Length: 348

{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": "file:///w/count.asm", "languageId": "nibl", "version": 1, "text": "; count\r\nstart:  equ     3\r\n        tia     start ; été 😀\r\nloop:   cal     dspr\r\n        aia     -1\r\n        jump    loop\r\ntable:  dn      1, 2, 3, 4, 5\r\n        end\r\n"}}}Content-Length: 486

{"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {"textDocument": {"uri": "file:///w/count.asm", "version": 2}, "contentChanges": [{"range": {"start": {"line": 2, "character": 30}, "end": {"line": 2, "character": 31}}, "text": "!\r"}, {"range": {"start": {"line": 2, "character": 16}, "end": {"line": 2, "character": 21}}, "text": "16"}, {"range": {"start": {"line": 0, "character": 1}, "end": {"line": 1, "character": 0}}, "text": "\n"}, {"text": "x: ka\r\n jump x"}]}}Content-Length: 160

{"jsonrpc": "2.0", "id": 1, "method": "textDocument/hover", "params": {"textDocument": {"uri": "file:///w/count.asm"}, "position": {"line": 1, "character": 2}}}Content-Length: 113

{"jsonrpc": "2.0", "method": "textDocument/didClose", "params": {"textDocument": {"uri": "file:///w/count.asm"}}}