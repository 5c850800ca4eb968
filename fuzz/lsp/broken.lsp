òno header

Content-Length: 5

{"jsonrpc": "2.0", "id": 1, "method": "shutdown"}Content-Type: x

{"jsonrpc":"2.0","id":2,"method":"x"}Content-Length: 11

{"a":[1,2,3Content-Length: 36

{"jsonrpc": "2.0", "method": "exit"}