#!/usr/bin/env python3
"""Asks for a password with a very long realm: every request for /realm/N is
answered 401 with a Basic challenge whose realm is N letters "r"; anything
else gets a small page. Prints "PORT <n>" first; runs until killed."""
import http.server
import socketserver
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/realm/"):
            realm = "r" * int(self.path[len("/realm/"):])
            body = b"<title>refused</title>refused"
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="%s"' % realm)
        else:
            body = b"<title>page</title>page"
            self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


socketserver.TCPServer.allow_reuse_address = True
with socketserver.TCPServer(("127.0.0.1", 0), Handler) as server:
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
