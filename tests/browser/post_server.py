#!/usr/bin/env python3
"""Answers every request over HTTP/1.0 with a small HTML page naming the
request, and logs it. Prints "PORT <n>" first; runs until killed.

GET /slow answers a plain text page of 2000 bytes, declared in its
Content-Length, of which it sends 500 and holds the rest until the file
LOG.go exists. Requests are answered each in a thread of its own.

Every request is appended to LOG as one line:

  METHOD TARGET TYPE BODY    (TYPE and BODY "-" when the request had none)
"""
import http.server
import socketserver
import os
import sys
import time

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
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "2000")
            self.end_headers()
            self.wfile.write(b"s" * 500)
            self.wfile.flush()
            deadline = time.time() + 30
            while not os.path.exists(LOG + ".go") and time.time() < deadline:
                time.sleep(0.05)
            self.wfile.write(b"s" * 1500)
            return
        page = ("<title>%s</title><p>%s\n" % (self.command, line)).encode("latin-1")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    do_GET = answer
    do_POST = answer


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    allow_reuse_address = True
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
