#!/usr/bin/env python3
"""A loopback HTTP server whose bodies trickle, so that downloads keep running.

/big.bin: 512 MiB announced with Content-Length, sent at about 1 MiB/s per connection.
/nosize:  the same pace, no Content-Length; the body ends when the connection closes.
"""
import http.server
import socketserver
import sys
import time

CHUNK = 64 * 1024
PAUSE = 0.0625  # 16 chunks a second: 1 MiB/s
SIZE = 512 * 1024 * 1024
BLOCK = bytes(range(256)) * (CHUNK // 256)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        sized = self.path.startswith("/big.bin")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if sized:
            self.send_header("Content-Length", str(SIZE))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        try:
            while sent < SIZE:
                self.wfile.write(BLOCK)
                self.wfile.flush()
                sent += CHUNK
                time.sleep(PAUSE)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
