#!/usr/bin/env python3
"""One port that speaks https and plain http, for the https tests.

Usage: dual_server.py CERT KEY LOG

Prints "PORT <n>" first. A connection whose first byte starts a TLS
handshake is served over TLS, any other in the clear. Every request head is
appended to LOG as "https" or "http", the request line and, when sent, the
Authorization line, then "--".

  /login  401 with a Basic challenge for realm "r" until credentials come,
          then 302 to http://127.0.0.1:<this port>/echo
  /echo   200 with the request head as the body
"""
import socket
import ssl
import sys
import threading


def serve(conn, context, port, log_path):
    try:
        first = conn.recv(1, socket.MSG_PEEK)
        secure = first == b"\x16"
        if secure:
            conn = context.wrap_socket(conn, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                return
            head += data
        head = head.split(b"\r\n\r\n")[0].decode("latin-1")
        lines = head.split("\r\n")
        auth = [l for l in lines if l.lower().startswith("authorization:")]
        with open(log_path, "a") as log:
            log.write("\n".join(["https" if secure else "http", lines[0]] + auth) + "\n--\n")
        path = lines[0].split(" ")[1] if " " in lines[0] else "/"
        if path.startswith("/login"):
            if auth:
                reply = ("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:%d/echo\r\n\r\n" % port).encode()
            else:
                reply = (b"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                         b"Content-Type: text/plain\r\n\r\ndenied")
        else:
            reply = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + head.encode("latin-1")
        conn.sendall(reply)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    cert, key, log_path = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    print("PORT %d" % port, flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, port, log_path), daemon=True).start()


if __name__ == "__main__":
    main()
