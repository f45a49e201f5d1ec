#!/usr/bin/python3
"""FTP servers for the FTP client tests.

Usage:
  ftp_server.py real ROOT LOGFILE   pyftpdlib serving ROOT
  ftp_server.py real6 ROOT LOGFILE  the same on ::1
  ftp_server.py MODE LOGFILE        a scripted server with hostile replies

Both listen on a free loopback port and print "PORT <n>" on their first line
of output. Every command line received is appended to LOGFILE as it arrived
(without its CR LF), and every connection adds a line "CONNECT".

The real server lets in "anonymous" (any password) and "alice" with the
password "secret". Its greeting is a multi-line reply whose inner lines are
indented, so that a line holding a blank as its fourth byte sits in the
middle. SIZE is refused for paths holding "nosize".

The scripted server logs in anybody, answers TYPE, CWD and NOOP with success,
RETR of "/" or of a path ending in "/" or "dir" with 550, and serves every other
RETR with the five bytes "hello" and NLST with a listing of hostile names.
MODE changes one thing:
  plain          nothing
  size-negative  SIZE answers "213 -1"
  size-huge      SIZE answers "213 3000000000"
  size-dir       SIZE answers "213 4096", also for a directory
  short-426      after the data the server says 426
  short-size     SIZE 100; the data ends after "hello" with a 226
  list-426       the listing is sent whole, then 451
  pasv-other     PASV names 10.0.0.1 port 1025
  together       the 150 and 226 replies of RETR come in one write, before
                 the data
  endless        the greeting is a multi-line reply without end
  no-password    USER is answered with 230: logged in without a password
  silent         no greeting: the connection stays open and quiet
  stall-150      RETR is answered with 150, and then neither data nor a
                 reply comes (the data connection stays open)
  pasv-deaf      PASV names a port whose listener never accepts (its queue
                 is full)
"""
import os
import socket
import sys
import threading

LOCK = threading.Lock()
HOSTILE_NAMES = [b"b.txt", b"a.txt", b"<script>alert(1)</script>", b'q" onclick="x',
                 b"sp ace&amp;", b"dir", b"cr\rinside", b"a--b.txt"]


def log(path, line):
    with LOCK:
        with open(path, "ab") as f:
            f.write(line + b"\n")


def run_real(root, logfile, host="127.0.0.1"):
    import logging
    # A handler of its own keeps the server from logging every session on
    # standard error.
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class Handler(FTPHandler):
        # A refused password is answered at once, not after the usual pause.
        auth_failed_timeout = 0.01
        banner = ("Welcome to the test server\r\n"
                  "    this line is indented: its fourth byte is a blank\r\n"
                  "and this is the last line of text before the end line")

        def on_connect(self):
            log(logfile, b"CONNECT")

        def pre_process_command(self, line, cmd, arg):
            log(logfile, line.encode("utf-8", "surrogateescape"))
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            if "nosize" in path:
                self.respond("550 SIZE not allowed here.")
                return
            return super().ftp_SIZE(path)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    authorizer.add_user("alice", "secret", root)
    Handler.authorizer = authorizer
    server = FTPServer((host, 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    sys.stdout.close()
    server.serve_forever(handle_exit=False)


class Scripted:
    def __init__(self, conn, mode, logfile):
        self.conn = conn
        self.mode = mode
        self.logfile = logfile
        self.passive = None
        self.buffer = b""

    def send(self, text):
        self.conn.sendall(text)

    def reply(self, line):
        self.send(line + b"\r\n")

    def readline(self):
        while b"\n" not in self.buffer:
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r")

    def data_connection(self):
        if self.passive is None:
            return None
        self.passive.settimeout(5)
        try:
            data, _ = self.passive.accept()
        except OSError:
            data = None
        self.passive.close()
        self.passive = None
        return data

    def greet(self):
        if self.mode == "silent":
            self.hold()
        if self.mode == "endless":
            self.send(b"220-start\r\n")
            n = 0
            while True:
                n += 1
                self.send(b"220-line %d of a reply that never ends\r\n" % n)
        self.reply(b"220 scripted server ready")

    def hold(self):
        """Keeps the connection open and quiet until the client goes."""
        while self.conn.recv(4096):
            pass
        raise OSError("the client went away")

    def retr(self, path):
        if path == b"/" or path.endswith(b"/") or path.endswith(b"dir"):
            self.reply(b"550 Not a plain file.")
            return
        if self.mode == "pasv-deaf":
            self.reply(b"150 Opening data connection.")
            self.hold()
        data = self.data_connection()
        if self.mode == "stall-150":
            self.reply(b"150 Opening data connection.")
            self.hold()
        if self.mode == "together":
            self.send(b"150 Opening data connection.\r\n226 Transfer complete.\r\n")
            data.sendall(b"hello")
            data.close()
            return
        self.reply(b"150 Opening data connection.")
        data.sendall(b"hello")
        data.close()
        if self.mode == "short-426":
            self.reply(b"426 Connection closed; transfer aborted.")
        else:
            self.reply(b"226 Transfer complete.")

    def nlst(self):
        data = self.data_connection()
        self.reply(b"150 Here comes the listing.")
        data.sendall(b"".join(name + b"\r\n" for name in HOSTILE_NAMES))
        data.close()
        if self.mode == "list-426":
            self.reply(b"451 Local error in processing.")
        else:
            self.reply(b"226 Directory send OK.")

    def pasv(self):
        if self.mode == "pasv-other":
            self.reply(b"227 Entering Passive Mode (10,0,0,1,4,1).")
            return
        if self.mode == "pasv-deaf":
            # A queue of one, filled: the next connection is never completed.
            self.passive = socket.socket()
            self.passive.bind(("127.0.0.1", 0))
            self.passive.listen(0)
            port = self.passive.getsockname()[1]
            self.filler = socket.create_connection(("127.0.0.1", port))
            self.reply(b"227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
            return
        self.passive = socket.socket()
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        port = self.passive.getsockname()[1]
        self.reply(b"227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))

    def size(self):
        answers = {"size-negative": b"213 -1", "size-huge": b"213 3000000000", "size-dir": b"213 4096",
                   "short-size": b"213 100"}
        self.reply(answers.get(self.mode, b"550 Could not get file size."))

    def serve(self):
        log(self.logfile, b"CONNECT")
        self.greet()
        while True:
            line = self.readline()
            if line is None:
                return
            log(self.logfile, line)
            verb, _, arg = line.partition(b" ")
            verb = verb.upper()
            if verb == b"USER":
                if self.mode == "no-password":
                    self.reply(b"230 Logged in, no password needed.")
                else:
                    self.reply(b"331 Password please.")
            elif verb == b"PASS":
                self.reply(b"230 Logged in.")
            elif verb in (b"TYPE", b"CWD", b"NOOP"):
                self.reply(b"250 OK.")
            elif verb == b"SIZE":
                self.size()
            elif verb == b"PASV":
                self.pasv()
            elif verb == b"RETR":
                self.retr(arg)
            elif verb == b"NLST":
                self.nlst()
            elif verb == b"QUIT":
                self.reply(b"221 Bye.")
                return
            else:
                self.reply(b"502 Not implemented.")


def run_scripted(mode, logfile):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sys.stdout.close()

    def serve(conn):
        try:
            Scripted(conn, mode, logfile).serve()
        except OSError:
            pass
        finally:
            conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    if sys.argv[1] in ("real", "real6"):
        run_real(sys.argv[2], sys.argv[3], "::1" if sys.argv[1] == "real6" else "127.0.0.1")
    else:
        run_scripted(sys.argv[1], sys.argv[2])
