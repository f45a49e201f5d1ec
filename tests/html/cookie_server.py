#!/usr/bin/env python3
"""Scripted HTTP server for the cookie, data: and refresh tests. Prints
"PORT <n>" first; runs until killed.

  POST /login      200 "welcome", setting the session cookie "session=s3cret"
                   and the cookie "keep=1" for a day
  /whoami          200 text/plain, body = the Cookie line received, or "-"
  /headers         200 text/plain, body = the header lines received
  /set?c=V&c=W     200 "set", one Set-Cookie line per c (URL-decoded)
  /loop?n=K        an HTML page whose META refresh after 0 s leads to
                   /loop?n=K+1
  /NAME?...        the file FOLDER/NAME (text/html, image/gif or text/plain by
                   its suffix); cookie=1 adds "Set-Cookie: NAME=1; Path=/",
                   refresh=V adds "Refresh: V"

A request sent to the server as a proxy (its target an absolute URL) is
served by the URL's path alike. Every request is appended to
FOLDER/requests.log as its target, a tab and the Cookie line received (or
"-").
"""
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
TYPES = {".html": "text/html", ".gif": "image/gif", ".txt": "text/plain"}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, body, kind="text/plain", cookies=(), extra=()):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for c in cookies:
            self.send_header("Set-Cookie", c)
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("Cookie", "-")))

    def target(self):
        parts = urllib.parse.urlsplit(self.path)
        return parts.path, parts.query

    def do_POST(self):
        self.log()
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.target()[0] == "/login":
            self.answer(b"welcome", cookies=["session=s3cret; Path=/; HttpOnly",
                                             "keep=1; Max-Age=86400; Path=/"])
        else:
            self.send_error(404)

    def do_GET(self):
        self.log()
        path, query = self.target()
        params = urllib.parse.parse_qs(query)
        if path == "/whoami":
            self.answer(self.headers.get("Cookie", "-").encode())
            return
        if path == "/headers":
            self.answer(str(self.headers).encode())
            return
        if path == "/set":
            self.answer(b"set", cookies=params.get("c", []))
            return
        if path == "/loop":
            n = int(params.get("n", ["0"])[0])
            page = ('<meta http-equiv="refresh" content="0; url=/loop?n=%d">loop %d' % (n + 1, n))
            self.answer(page.encode(), "text/html")
            return
        name = os.path.basename(path)
        file = os.path.join(FOLDER, name)
        if not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        cookies = ["%s=1; Path=/" % name] if "cookie" in params else []
        extra = [("Refresh", params["refresh"][0])] if "refresh" in params else []
        self.answer(body, TYPES.get(os.path.splitext(name)[1], "text/plain"), cookies, extra)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
