#!/usr/bin/python3
"""A scripted HTTP/1.1 server for the body and connection tests.

Usage: body_server.py DIR

Listens on a free loopback port and prints "PORT <n>" on its first line of
output. Every accepted connection appends a line "CONNECT" to
DIR/connections.log, every request its request line to DIR/requests.log.

GET /NAME answers with the bytes of the file DIR/NAME as the whole response
(status line and header included, as the test wrote them). After it the
connection serves the next request, unless the query says otherwise:
  close=1   the connection is closed after the response, without a word
  drip=1    the response goes out one byte at a time
A missing file is answered with 404 and the connection closed.
"""
import os
import socket
import sys
import threading
import time
import urllib.parse

DIR = sys.argv[1]
LOCK = threading.Lock()


def log(name, line):
    with LOCK:
        with open(os.path.join(DIR, name), "ab") as f:
            f.write(line + b"\n")


def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    log("connections.log", b"CONNECT")
    buffer = b""
    while True:
        while b"\r\n\r\n" not in buffer:
            chunk = conn.recv(65536)
            if not chunk:
                return
            buffer += chunk
        head, buffer = buffer.split(b"\r\n\r\n", 1)
        line = head.split(b"\r\n", 1)[0]
        log("requests.log", line)
        target = line.split(b" ")[1].decode("latin-1")
        url = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(url.query)
        path = os.path.join(DIR, os.path.basename(url.path))
        try:
            with open(path, "rb") as f:
                response = f.read()
        except OSError:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if "drip" in query:
            for i in range(len(response)):
                conn.sendall(response[i:i + 1])
                time.sleep(0.001)
        else:
            conn.sendall(response)
        if "close" in query:
            return


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sys.stdout.close()

    def run(conn):
        try:
            serve(conn)
        except OSError:
            pass
        finally:
            conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=run, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
