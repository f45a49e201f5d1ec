#!/usr/bin/env python3
"""Serves one HTML page per route named on the command line, one connection
each and in that order, then exits. Prints "PORT <n>" first.

  early   promises 100000 bytes, sends the start of the page, closes a
          moment later (a transfer failing half-way)
  slow    promises 100000 bytes, sends the start of the page, then waits
          until the client goes away

Every connection that does not come within 20 seconds ends the server.
"""
import socket
import sys
import time

PAGE = (b"<html><head><title>Partial  page</title></head><body>"
        b"<p>first paragraph<p>second <b>bold")
HEADER = (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
          b"Content-Length: 100000\r\n\r\n")


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(20)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    for route in sys.argv[1:]:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        conn.settimeout(20)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                break
            request += chunk
        conn.sendall(HEADER + PAGE)
        if route == "early":
            time.sleep(0.3)
        if route == "slow":
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
        conn.close()


main()
