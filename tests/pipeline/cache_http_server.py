#!/usr/bin/python3
"""HTTP server for the disk cache tests.

Usage: cache_http_server.py ROOT

Listens on a free loopback port and prints "PORT <n>" on its first line of
output. Files under ROOT are served as usual. /raw-auth answers a request
without an Authorization field with 401 (Basic, realm "r"), and one with it
with the bytes "secret page" and no status line at all.

/doc/NAME is scripted by ROOT/NAME.json, read at every request:
  {"body": "...", "headers": [["Name", "value"], ...],
   "etag": "\"v1\"", "last_modified": "<HTTP date>",
   "vary_body": "Accept-Language"}
"etag" and "last_modified" go out as ETag and Last-Modified; a request whose
If-None-Match holds the ETag (or, without an ETag, whose If-Modified-Since
equals Last-Modified) gets a 304 with the same fields and no body. With
"vary_body" the body is followed by " " and the request's value of that
field. Every request for /doc/NAME appends one line to ROOT/NAME.log: its
header fields as a JSON object (names in lower case).
"""
import functools
import json
import os
import sys
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class Handler(SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/doc/"):
            return self.scripted(self.path[5:])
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

    def scripted(self, name):
        root = self.directory
        with open(os.path.join(root, name + ".log"), "a") as log:
            log.write(json.dumps({k.lower(): v for k, v in self.headers.items()}) + "\n")
        with open(os.path.join(root, name + ".json")) as f:
            doc = json.load(f)
        fields = [("Content-Type", "text/html")] + [tuple(h) for h in doc.get("headers", [])]
        etag = doc.get("etag")
        modified = doc.get("last_modified")
        if etag:
            fields.append(("ETag", etag))
        if modified:
            fields.append(("Last-Modified", modified))
        inm = self.headers.get("If-None-Match")
        ims = self.headers.get("If-Modified-Since")
        not_modified = (etag and inm and etag in [t.strip() for t in inm.split(",")]) or (
            not etag and modified and ims == modified)
        if not_modified:
            self.send_response(304)
            for k, v in fields:
                if k.lower() != "content-type":
                    self.send_header(k, v)
            self.end_headers()
            return
        body = doc.get("body", "")
        if doc.get("vary_body"):
            body += " " + str(self.headers.get(doc["vary_body"]))
        data = body.encode()
        self.send_response(200)
        for k, v in fields:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("PORT %d" % server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
