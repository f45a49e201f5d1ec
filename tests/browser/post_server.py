#!/usr/bin/env python3
"""Answers every request over HTTP/1.0 with a small HTML page naming the
request, and logs it. Prints "PORT <n>" first; runs until killed.

Every request is appended to LOG as one line:

  METHOD TARGET TYPE BODY    (TYPE and BODY "-" when the request had none)
"""
import http.server
import socketserver
import sys

LOG = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length).decode("latin-1") if length > 0 else "-"
        kind = self.headers.get("content-type") or "-"
        line = "%s %s %s %s" % (self.command, self.path, kind, body)
        with open(LOG, "a") as f:
            f.write(line + "\n")
        page = ("<title>%s</title><p>%s\n" % (self.command, line)).encode("latin-1")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    do_GET = answer
    do_POST = answer


class Server(socketserver.TCPServer):
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Handler) as server:
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
