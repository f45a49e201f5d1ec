#!/usr/bin/env python3
"""An HTTP proxy that only tunnels (CONNECT), for the https tests.

Usage: connect_proxy.py LOG [REFUSED_PORT...]

Prints "PORT <n>" first. Every request head it gets is appended to LOG,
followed by a line "--". CONNECT to a refused port is answered 403; any
other method 405. Otherwise it connects to the named host and port, answers
200 and passes bytes both ways until either side closes.
"""
import socket
import sys
import threading


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (sink, source):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, log_path, refused):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
    with open(log_path, "a") as log:
        log.write(head.split(b"\r\n\r\n")[0].decode("latin-1") + "\n--\n")
    words = head.split(b"\r\n")[0].split(b" ")
    if len(words) < 3 or words[0] != b"CONNECT":
        client.sendall(b"HTTP/1.0 405 Method Not Allowed\r\n\r\n")
        client.close()
        return
    host, _, port = words[1].decode("latin-1").rpartition(":")
    if port in refused:
        client.sendall(b"HTTP/1.0 403 Forbidden\r\n\r\n")
        client.close()
        return
    try:
        server = socket.create_connection((host.strip("[]"), int(port)))
    except OSError:
        client.sendall(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
        client.close()
        return
    client.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
    threading.Thread(target=pipe, args=(client, server), daemon=True).start()
    pipe(server, client)


def main():
    log_path = sys.argv[1]
    refused = set(sys.argv[2:])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, log_path, refused), daemon=True).start()


if __name__ == "__main__":
    main()
