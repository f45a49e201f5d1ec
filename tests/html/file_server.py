#!/usr/bin/env python3
"""Serves the files of a folder over HTTP on a free loopback port. Prints
"PORT <port> <pid>" first; ends when killed, or after two minutes.

  file_server.py FOLDER
"""
import functools
import http.server
import os
import sys
import threading


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(Quiet, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("PORT %d %d" % (server.server_address[1], os.getpid()), flush=True)
    threading.Timer(120, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
