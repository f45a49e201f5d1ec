#!/usr/bin/env python3
"""Serves the files of a folder over HTTP/1.0 for the inline image tests, with
routes that hold answers back. Prints "PORT <n>" first; runs until killed.

  /NAME           the file (text/html, image/gif or text/plain by its suffix)
  /stall/NAME     the header and the first 10 bytes of the file, then nothing
                  until the client goes away
  /hold/NAME      the file once FOLDER/release exists
  /split/NAME     the file up to the first "<!--hold-->", the rest once
                  FOLDER/release exists

Pictures are fresh for an hour (Cache-Control: max-age), so that a second
use of one is served from the disk cache without asking.

Every request is appended to FOLDER/requests.log as its path, a tab and
"no-cache" or "-" (whether it carried "Pragma: no-cache").
"""
import http.server
import os
import socketserver
import sys
import time

FOLDER = sys.argv[1]
TYPES = {".html": "text/html", ".gif": "image/gif", ".txt": "text/plain"}


def released():
    return os.path.exists(os.path.join(FOLDER, "release"))


def wait_for_release():
    for _ in range(600):
        if released():
            return
        time.sleep(0.05)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        nocache = "no-cache" in self.headers.get("Pragma", "")
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (self.path, "no-cache" if nocache else "-"))
        route, _, name = self.path.lstrip("/").partition("/")
        if route not in ("stall", "hold", "split"):
            route, name = "", self.path.lstrip("/")
        path = os.path.join(FOLDER, os.path.basename(name.split("?")[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1], "text/plain"))
        self.send_header("Content-Length", str(len(body)))
        if path.endswith(".gif"):
            self.send_header("Cache-Control", "max-age=3600")
        self.end_headers()
        if route == "stall":
            self.wfile.write(body[:10])
            self.wfile.flush()
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            return
        if route == "hold":
            wait_for_release()
        if route == "split":
            cut = body.find(b"<!--hold-->")
            self.wfile.write(body[:cut])
            self.wfile.flush()
            wait_for_release()
            body = body[cut:]
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
