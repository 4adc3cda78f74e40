#!/usr/bin/env python3
"""An LDAP server that misbehaves in one chosen way, for tests of the clients that meet it.

Usage: hostile_ldap_server.py PORT MODE REQUEST_LOG

It listens on 127.0.0.1:PORT with SO_REUSEADDR and serves each connection on a thread of its own. Every request
that arrives is appended to REQUEST_LOG as one line, before it is answered or not:

    bind <dn> <password>     search <base>     modify <dn>     add <dn>     delete <dn>     other <tag>

The modes:
    silent             answers nothing at all
    bind-then-silent   answers the first bind of each connection, then nothing
    record             answers every bind and every update with success, and every search with no entries
    drop               answers binds, and closes the connection on any other request
    negative           answers binds, and every other request with the result code -1
    stranger           answers binds, and every search with the entry cn=stranger,o=elsewhere and success
    flood              answers binds, and every search with 100000 entries of 1 KiB and no result
"""

import socket
import socketserver
import sys
import threading

BIND_REQUEST, UNBIND_REQUEST, SEARCH_REQUEST = 0x60, 0x42, 0x63
MODIFY_REQUEST, ADD_REQUEST, DELETE_REQUEST = 0x66, 0x68, 0x4A
ABANDON_REQUEST = 0x50

# The response to each request that has one.
RESPONSES = {
    BIND_REQUEST: 0x61,
    SEARCH_REQUEST: 0x65,
    MODIFY_REQUEST: 0x67,
    ADD_REQUEST: 0x69,
    DELETE_REQUEST: 0x6B,
    0x6C: 0x6D,  # modify DN
    0x6E: 0x6F,  # compare
    0x77: 0x78,  # extended
}

log_lock = threading.Lock()

FLOOD_ENTRIES = 100000


def encode_length(length):
    if length < 0x80:
        return bytes([length])
    body = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def element(tag, content):
    return bytes([tag]) + encode_length(len(content)) + content


def integer(tag, value):
    size = max(1, (value.bit_length() + 8) // 8)
    return element(tag, value.to_bytes(size, "big", signed=True))


def read_exactly(stream, count):
    data = b""
    while len(data) < count:
        piece = stream.recv(count - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def read_element(stream):
    tag = read_exactly(stream, 1)[0]
    length = read_exactly(stream, 1)[0]
    if length & 0x80:
        length = int.from_bytes(read_exactly(stream, length & 0x7F), "big")
    return tag, read_exactly(stream, length)


def parse_elements(data):
    elements = []
    while data:
        tag, length, offset = data[0], data[1], 2
        if length & 0x80:
            offset += length & 0x7F
            length = int.from_bytes(data[2:offset], "big")
        elements.append((tag, data[offset : offset + length]))
        data = data[offset + length :]
    return elements


def describe(tag, content):
    parts = parse_elements(content) if tag & 0x20 else []
    text = lambda index: parts[index][1].decode("utf-8", "replace") if len(parts) > index else ""
    if tag == BIND_REQUEST:
        return f"bind {text(1)} {text(2)}"
    if tag == SEARCH_REQUEST:
        return f"search {text(0)}"
    if tag == MODIFY_REQUEST:
        return f"modify {text(0)}"
    if tag == ADD_REQUEST:
        return f"add {text(0)}"
    if tag == DELETE_REQUEST:
        return "delete " + content.decode("utf-8", "replace")
    return f"other {tag:#x}"


def entry(message_id, dn, value=b""):
    attributes = element(0x30, element(0x30, element(0x04, b"description") + element(0x31, element(0x04, value))))
    return element(0x30, integer(0x02, message_id) + element(0x64, element(0x04, dn) + attributes))


def result(message_id, tag, code):
    body = integer(0x0A, code) + element(0x04, b"") + element(0x04, b"")
    return element(0x30, integer(0x02, message_id) + element(tag, body))


class Connection(socketserver.BaseRequestHandler):
    def handle(self):
        binds = 0
        try:
            while True:
                _, message = read_element(self.request)
                parts = parse_elements(message)
                message_id = int.from_bytes(parts[0][1], "big", signed=True)
                tag, content = parts[1]
                with log_lock, open(self.server.request_log, "a") as log:
                    log.write(describe(tag, content) + "\n")
                if tag == UNBIND_REQUEST:
                    return
                if tag == BIND_REQUEST:
                    binds += 1
                if tag not in RESPONSES:
                    continue
                answer = self.answer(tag, binds)
                if answer is None:
                    continue
                if answer == "close":
                    return
                if answer == "stranger":
                    self.request.sendall(entry(message_id, b"cn=stranger,o=elsewhere"))
                    answer = 0
                if answer == "flood":
                    value = b"x" * 1024
                    for number in range(FLOOD_ENTRIES):
                        self.request.sendall(entry(message_id, b"cn=%d,o=flood" % number, value))
                    continue
                self.request.sendall(result(message_id, RESPONSES[tag], answer))
        except (EOFError, ConnectionError):
            pass

    def answer(self, tag, binds):
        mode = self.server.mode
        if mode == "silent":
            return None
        if tag == BIND_REQUEST and (mode != "bind-then-silent" or binds == 1):
            return 0
        if mode == "record":
            return 0
        if mode == "drop":
            return "close"
        if mode == "negative":
            return -1
        if mode in ("stranger", "flood") and tag == SEARCH_REQUEST:
            return mode
        return None


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    port, mode, request_log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with Server(("127.0.0.1", port), Connection) as server:
        server.mode = mode
        server.request_log = request_log
        server.serve_forever()


if __name__ == "__main__":
    main()
