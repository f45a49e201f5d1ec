#!/usr/bin/env python3
"""A scripted DNS server on UDP 127.0.0.1 for the tests.

Usage: dns_server.py [--log FILE] RULE...

  NAME=ADDR[,ADDR...][@SECONDS]  A and AAAA questions for NAME get the IPv4
                                 and IPv6 addresses among ADDR (none of a
                                 family: an empty answer), after SECONDS
  NAME=never                     questions for NAME are never answered

Any other name is answered NXDOMAIN at once. Every question is logged as
"NAME TYPE" lines to FILE. Prints "PORT <n>" first and serves until killed.
"""
import heapq
import ipaddress
import select
import socket
import struct
import sys
import time

A, AAAA = 1, 28


def parse_rules(args):
    rules, log = {}, None
    i = 0
    while i < len(args):
        if args[i] == "--log":
            log = args[i + 1]
            i += 2
            continue
        name, _, rule = args[i].partition("=")
        delay = 0.0
        if "@" in rule:
            rule, _, seconds = rule.partition("@")
            delay = float(seconds)
        if rule == "never":
            rules[name.lower()] = None
        else:
            rules[name.lower()] = ([ipaddress.ip_address(a) for a in rule.split(",") if a], delay)
        i += 1
    return rules, log


def read_question(packet):
    """(id, flags, name, type, end of question) or None."""
    if len(packet) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount < 1:
        return None
    labels, pos = [], 12
    while pos < len(packet):
        length = packet[pos]
        pos += 1
        if length == 0:
            break
        if length > 63:
            return None
        labels.append(packet[pos:pos + length].decode("ascii", "replace"))
        pos += length
    if pos + 4 > len(packet):
        return None
    qtype, _qclass = struct.unpack("!HH", packet[pos:pos + 4])
    return ident, flags, ".".join(labels).lower(), qtype, pos + 4


def answer(packet, question, addresses):
    ident, flags, _name, qtype, end = question
    rcode = 3 if addresses is None else 0
    records = []
    for a in addresses or []:
        if (qtype == A and a.version == 4) or (qtype == AAAA and a.version == 6):
            data = a.packed
            records.append(struct.pack("!HHHIH", 0xC00C, qtype, 1, 60, len(data)) + data)
    header = struct.pack("!HHHHHH", ident, 0x8000 | (flags & 0x0100) | 0x0080 | rcode, 1,
                         len(records), 0, 0)
    return header + packet[12:end] + b"".join(records)


def main():
    rules, log_path = parse_rules(sys.argv[1:])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print("PORT %d" % sock.getsockname()[1], flush=True)
    log = open(log_path, "a", buffering=1) if log_path else None
    due = []  # (time, sequence, reply, peer)
    sequence = 0
    while True:
        timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
        ready, _, _ = select.select([sock], [], [], timeout)
        if ready:
            packet, peer = sock.recvfrom(4096)
            question = read_question(packet)
            if question is None:
                continue
            name, qtype = question[2], question[3]
            if log:
                log.write("%s %d\n" % (name, qtype))
            if name in rules and rules[name] is None:
                continue
            addresses, delay = rules.get(name, (None, 0.0))
            sequence += 1
            heapq.heappush(due, (time.monotonic() + delay, sequence, answer(packet, question, addresses), peer))
        while due and due[0][0] <= time.monotonic():
            _, _, reply, peer = heapq.heappop(due)
            sock.sendto(reply, peer)


if __name__ == "__main__":
    main()
