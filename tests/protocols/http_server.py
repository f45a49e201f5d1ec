#!/usr/bin/env python3
"""Scripted HTTP server for the HTTP client tests.

Usage: http_server.py LOGDIR

Listens on a free loopback port and prints "PORT <n>" on its first line of
output. Every connection's request bytes, exactly as received (possibly none),
are written to LOGDIR/<sequence>.req. Routes (by path; query parameters after
"?"):

  /nostatus...   the bytes "no status line here" without any status line
  /short         "abc" without a status line
  /empty         closes without sending anything
  /badstatus     "HTTP/x.y zzz" and an empty line
  /redirect      status code= (default 302) with Location to=
  /loop          302 to itself, for ever
  /pragma        200 with "Pragma: no-cache", body = the request
  /status        status code= with the request as body
  /smalllength   Content-Length 5 but 20 bytes of body
  /big           n= bytes of a..z pattern, with Content-Length unless nolength=1;
                 slow=1 sends it in ten pieces 20 ms apart
  /truncated     Content-Length 50000 but only 30000 bytes of body
  /garbage       seed= picks a random, mostly malformed response
  /xurl          a response carrying its own "X-URL" field
  /auth          401 Basic realm= unless Authorization holds user=:pass=;
                 then 200 with the request as body ("ok" with quiet=1), or a
                 redirection (status code=, default 302) to to= when given
  /emptytype     200 whose Content-Type field is empty (value= gives its text)
  /realms       401 Basic for ever, asking for realm rb when the credentials
                 ua:pa came, else for realm ra
  /header        200 with kib= KiB of header fields, body "ok"; endless=1 sends
                 header fields without end (until the client goes away);
                 total= makes status line and header block exactly that long
  /raw           the bytes of data= (latin-1) as the whole response; hold=1
                 keeps the connection open for 20 s afterwards
  /stall         sends nothing (or the bytes of data= first) and keeps the
                 connection open for 30 s
  anything else  200 text/plain, body = the request bytes (also every request
                 whose request line holds an absolute URL, i.e. sent to a proxy,
                 but that one answers 401 Basic realm=proxied when the URL
                 holds challenge=1)
"""
import base64
import itertools
import os
import random
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOGDIR = sys.argv[1]
SEQUENCE = itertools.count(1)
LOCK = threading.Lock()


def garbage(seed):
    """A response assembled from random pieces of status lines and fields."""
    rng = random.Random(seed)
    out = b""
    if rng.random() < 0.8:
        out += rng.choice([b"HTTP/1.0 ", b"HTTP/", b"HTTP/1.1 ", b"HTTP/9.9"])
        out += str(rng.choice([200, 301, 302, 305, 401, 404, 999, -1])).encode()
        out += rng.choice([b" x\r\n", b"\n", b"", b"\r"])
    names = [b"Content-Length", b"Location", b"WWW-Authenticate", b"Pragma",
             b"Content-Type", b"X-URL", b"", b" continued"]
    values = [b"", b"0", b"-5", b"17", b"99999", b"4294967296", b"Basic", b"basic realm=",
              b"Basic realm=\"a b\"", b"realm=x Basic", b"no-cache", b"/", b"http://",
              b"http://127.0.0.1:1/", b"?", b"#", b";;;", bytes(rng.randrange(256) for _ in range(20))]
    for _ in range(rng.randrange(8)):
        out += rng.choice(names) + rng.choice([b": ", b":", b""]) + rng.choice(values)
        out += rng.choice([b"\r\n", b"\n", b"\r"])
    if rng.random() < 0.7:
        out += rng.choice([b"\r\n", b"\n"])
    out += bytes(rng.randrange(256) for _ in range(rng.randrange(3000)))
    return out


class Recorder:
    """Wraps the request stream and keeps every byte read from it."""

    def __init__(self, inner):
        self.inner = inner
        self.data = bytearray()

    def readline(self, *args):
        line = self.inner.readline(*args)
        self.data += line
        return line

    def read(self, *args):
        chunk = self.inner.read(*args)
        self.data += chunk
        return chunk

    def __getattr__(self, name):
        return getattr(self.inner, name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.rfile = Recorder(self.rfile)

    def handle(self):
        self.close_connection = True
        # Numbered on arrival, not on completion: a client that sends its next
        # request as soon as a reply arrives must not overtake this one's log.
        with LOCK:
            self.number = next(SEQUENCE)
        self.logged = False
        try:
            self.handle_one_request()
        finally:
            self.save_log()

    def save_log(self):
        """Writes the request bytes read so far, once: routes that keep the
        connection open log before they wait."""
        if self.logged:
            return
        self.logged = True
        path = os.path.join(LOGDIR, "%04d.req" % self.number)
        with open(path + ".tmp", "wb") as f:
            f.write(bytes(self.rfile.data))
        os.rename(path + ".tmp", path)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def reply(self, status, body, fields=(), length=True):
        head = "HTTP/1.0 %d Scripted\r\n" % status
        for name, value in fields:
            head += "%s: %s\r\n" % (name, value)
        if length:
            head += "Content-Length: %d\r\n" % len(body)
        self.raw(head.encode("latin-1") + b"\r\n" + body)

    def do_GET(self):
        self.route()

    def do_POST(self):
        length = int(self.headers.get("Content-length", "0"))
        if length:
            self.rfile.read(length)
        self.route()

    def route(self):
        if self.path.startswith("http://"):
            if "challenge=1" in self.path:
                return self.reply(401, b"denied", [("WWW-Authenticate", "Basic realm=proxied")])
            return self.echo()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, encoding="latin-1"))
        path = url.path
        if path.startswith("/nostatus"):
            return self.raw(b"no status line here")
        if path == "/short":
            return self.raw(b"abc")
        if path == "/empty":
            return
        if path == "/badstatus":
            return self.raw(b"HTTP/x.y zzz\r\n\r\n")
        if path.endswith("/redirect"):
            return self.reply(int(query.get("code", "302")), b"moved",
                              [("Location", query["to"])])
        if path == "/loop":
            return self.reply(302, b"again", [("Location", "/loop")])
        if path == "/pragma":
            return self.reply(200, bytes(self.rfile.data), [("Pragma", "x no-cache"),
                                                            ("Content-Type", "text/plain")])
        if path == "/status":
            return self.reply(int(query["code"]), bytes(self.rfile.data),
                              [("Content-Type", "text/plain")])
        if path == "/smalllength":
            return self.reply(200, b"0123456789abcdefghij", [("Content-Length", "5")],
                              length=False)
        if path == "/big":
            n = int(query["n"])
            body = bytes((97 + i % 26) for i in range(n))
            if query.get("slow") == "1":
                head = "HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % n
                self.raw(head.encode())
                for start in range(0, n, n // 10 + 1):
                    time.sleep(0.02)
                    self.raw(body[start:start + n // 10 + 1])
                return
            return self.reply(200, body, [("Content-Type", "application/octet-stream")],
                              length=query.get("nolength") != "1")
        if path == "/truncated":
            return self.reply(200, b"t" * 30000, [("Content-Length", "50000")], length=False)
        if path == "/garbage":
            return self.raw(garbage(int(query["seed"])))
        if path == "/xurl":
            return self.reply(200, b"body", [("X-URL", "http://elsewhere.invalid/"),
                                             ("Content-Type", "text/plain")])
        if path == "/auth":
            secret = "%s:%s" % (query.get("user", ""), query.get("pass", ""))
            wanted = "Basic " + base64.b64encode(secret.encode()).decode()
            if self.headers.get("Authorization") != wanted:
                return self.reply(401, b"denied",
                                  [("WWW-Authenticate", "Basic realm=%s" % query["realm"])])
            if "to" in query:
                return self.reply(int(query.get("code", "302")), b"moved",
                                  [("Location", query["to"])])
            if query.get("quiet") == "1":
                return self.reply(200, b"ok", [("Content-Type", "text/plain")])
            return self.echo()
        if path.startswith("/emptytype"):
            return self.reply(200, b"typed?", [("Content-Type", query.get("value", ""))])
        if path == "/realms":
            sent_a = self.headers.get("Authorization") == "Basic " + base64.b64encode(b"ua:pa").decode()
            return self.reply(401, b"denied",
                              [("WWW-Authenticate", "Basic realm=%s" % ("rb" if sent_a else "ra"))])
        if path == "/header":
            line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
            self.raw(b"HTTP/1.0 200 OK\r\n")
            if query.get("endless") == "1":
                try:
                    for _ in range(64 * 1024):
                        self.raw(line)
                except OSError:
                    pass
                return
            if "total" in query:
                # Filler lines, then one line that makes up the rest exactly.
                tail = b"Content-Length: 2\r\n\r\n"
                rest = int(query["total"]) - len(b"HTTP/1.0 200 OK\r\n") - len(tail)
                lines = rest // len(line) - 1
                rest -= lines * len(line)
                last = b"X-Last: " + b"l" * (rest - len(b"X-Last: \r\n")) + b"\r\n"
                self.raw(line * lines + last + tail + b"ok")
                return
            self.raw(line * int(query["kib"]) + b"Content-Length: 2\r\n\r\nok")
            return
        if path == "/raw":
            self.raw(query["data"].encode("latin-1"))
            if query.get("hold") == "1":
                self.save_log()
                time.sleep(20)
            return
        if path == "/stall":
            self.save_log()
            self.raw(query.get("data", "").encode("latin-1"))
            time.sleep(30)
            return
        return self.echo()

    def echo(self):
        self.reply(200, bytes(self.rfile.data), [("Content-Type", "text/plain")])


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
