#!/usr/bin/env python3
"""Records form submissions for the form tests. Serves the files of a folder
over HTTP/1.0 (text/html, image/gif by suffix) and answers anything else with
a small page. Prints "PORT <n>" first; runs until killed.

Every request is appended to FOLDER/requests.log as one record:

  GET /path?query           the request line's method and target
  content-type: ...         when the request had one
  content-length: ...       likewise
  body: ...                 the body as sent, when there is one
  (an empty line)
"""
import http.server
import os
import socketserver
import sys

FOLDER = sys.argv[1]
TYPES = {".html": "text/html", ".gif": "image/gif"}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self):
        record = "%s %s\n" % (self.command, self.path)
        for field in ("content-type", "content-length"):
            if self.headers.get(field) is not None:
                record += "%s: %s\n" % (field, self.headers.get(field))
        length = int(self.headers.get("content-length") or 0)
        if length > 0:
            record += "body: %s\n" % self.rfile.read(length).decode("latin-1")
        name = os.path.basename(self.path.split("?")[0])
        path = os.path.join(FOLDER, name)
        if name and os.path.isfile(path):
            with open(path, "rb") as f:
                body = f.read()
            kind = TYPES.get(os.path.splitext(path)[1], "text/plain")
        else:
            with open(os.path.join(FOLDER, "requests.log"), "a") as log:
                log.write(record + "\n")
            body = b"<title>answer</title>submitted"
            kind = "text/html"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = answer
    do_POST = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
