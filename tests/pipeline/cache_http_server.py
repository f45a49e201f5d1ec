#!/usr/bin/python3
"""HTTP server for the disk cache tests.

Usage: cache_http_server.py ROOT

Listens on a free loopback port and prints "PORT <n>" on its first line of
output. Files under ROOT are served as usual. /raw-auth answers a request
without an Authorization field with 401 (Basic, realm "r"), and one with it
with the bytes "secret page" and no status line at all.
"""
import functools
import sys
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class Handler(SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/raw-auth":
            return super().do_GET()
        if self.headers.get("Authorization") is None:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="r"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.wfile.write(b"secret page")
        self.close_connection = True

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("PORT %d" % server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
