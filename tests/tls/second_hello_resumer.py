"""A TLS 1.3 client that offers a session's ticket only in its second ClientHello.

Usage: second_hello_resumer.py PORT SESSION_FILE [FIRST_SESSION_FILE]

The session files are ones that `openssl s_client -sess_out` wrote, for TLS_AES_128_GCM_SHA256. The first
ClientHello offers only a key share for X448, which the server does not take, so it asks for another
ClientHello; only that one offers the ticket of SESSION_FILE. The first offers that of FIRST_SESSION_FILE, or
none. RFC 8446 forbids adding or changing a ticket then, but a client may. The client finishes the handshake
and prints "finished", or what went wrong.
"""

import hashlib
import hmac
import os
import re
import socket
import struct
import subprocess
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HANDSHAKE, ALERT, APPLICATION_DATA, CHANGE_CIPHER_SPEC = 0x16, 0x15, 0x17, 0x14


def digest(data):
    return hashlib.sha256(data).digest()


def extract(salt, key):
    return hmac.new(salt, key, hashlib.sha256).digest()


def expand_label(secret, label, context, length):
    full = b"tls13 " + label
    info = struct.pack(">HB", length, len(full)) + full + bytes([len(context)]) + context
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([counter]), hashlib.sha256).digest()
        out, counter = out + block, counter + 1
    return out[:length]


def finished_mac(secret, transcript):
    return hmac.new(expand_label(secret, b"finished", b"", 32), digest(transcript), hashlib.sha256).digest()


def vector8(data):
    return bytes([len(data)]) + data


def vector16(data):
    return struct.pack(">H", len(data)) + data


def extension(kind, body):
    return struct.pack(">HH", kind, len(body)) + body


def handshake_message(kind, body):
    return bytes([kind]) + struct.pack(">I", len(body))[1:] + body


def extensions_of(data):
    found = {}
    while data:
        kind, length = struct.unpack(">HH", data[:4])
        found[kind], data = data[4:4 + length], data[4 + length:]
    return found


def server_hello_extensions(message):
    session_id_length = message[4 + 2 + 32]
    return extensions_of(message[4 + 2 + 32 + 1 + session_id_length + 3 + 2:])


def read_session(path):
    text = subprocess.run(["openssl", "sess_id", "-in", path, "-text", "-noout"], capture_output=True,
                          text=True, check=True).stdout
    key = bytes.fromhex(re.search(r"Resumption PSK: ([0-9A-F]+)", text).group(1))
    rows = re.findall(r"^\s+[0-9a-f]{4} - (.*)$", text.split("TLS session ticket:")[1], re.M)
    ticket = bytes.fromhex("".join(row[:48].replace("-", " ").replace(" ", "") for row in rows))
    return key, ticket


class Connection:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.received = b""

    def send(self, kind, payload):
        self.socket.sendall(bytes([kind, 3, 3]) + vector16(payload))

    def record(self):
        while True:
            if len(self.received) >= 5:
                length = struct.unpack(">H", self.received[3:5])[0]
                if len(self.received) >= 5 + length:
                    record, self.received = self.received[:5 + length], self.received[5 + length:]
                    if record[0] != CHANGE_CIPHER_SPEC:
                        return record
                    continue
            data = self.socket.recv(65536)
            if not data:
                raise SystemExit("the server closed the connection")
            self.received += data


class Protection:
    def __init__(self, secret):
        self.aead = AESGCM(expand_label(secret, b"key", b"", 16))
        self.iv = expand_label(secret, b"iv", b"", 12)
        self.sequence = 0

    def nonce(self):
        number = self.sequence.to_bytes(12, "big")
        self.sequence += 1
        return bytes(a ^ b for a, b in zip(self.iv, number))

    def seal(self, kind, plain):
        inner = plain + bytes([kind])
        header = bytes([APPLICATION_DATA, 3, 3]) + struct.pack(">H", len(inner) + 16)
        return header, self.aead.encrypt(self.nonce(), inner, header)

    def open(self, record):
        inner = self.aead.decrypt(self.nonce(), record[5:], record[:5]).rstrip(b"\0")
        return inner[-1], inner[:-1]


def main():
    port, session_file = int(sys.argv[1]), sys.argv[2]
    resumption_key, ticket = read_session(session_file)
    random, session_id = os.urandom(32), os.urandom(32)

    def offer(key, ticket, hello, transcript=b""):
        binder_key = expand_label(extract(b"\0" * 32, key), b"res binder", digest(b""), 32)
        identity = vector16(ticket) + struct.pack(">I", 0)
        unbound = hello(extension(0x0029, vector16(identity) + vector16(vector8(b"\0" * 32))))[:-35]
        return unbound + vector16(vector8(finished_mac(binder_key, transcript + unbound)))

    def client_hello(key_share, more=b""):
        extensions = (extension(0x002B, vector8(b"\x03\x04")) + extension(0x000A, vector16(b"\x00\x1e\x00\x17"))
                      + extension(0x000D, vector16(b"\x08\x04\x04\x01")) + extension(0x002D, vector8(b"\x01"))
                      + extension(0x0033, vector16(key_share)) + more)
        return handshake_message(1, b"\x03\x03" + random + vector8(session_id) + vector16(b"\x13\x01")
                                 + vector8(b"\x00") + vector16(extensions))

    connection = Connection(port)
    x448_share = struct.pack(">HH", 0x001E, 56) + os.urandom(56)
    first = client_hello(x448_share)
    if len(sys.argv) > 3:
        first = offer(*read_session(sys.argv[3]), lambda psk: client_hello(x448_share, psk))
    connection.send(HANDSHAKE, first)
    record = connection.record()
    if record[0] != HANDSHAKE or record[5] != 2:
        raise SystemExit("no HelloRetryRequest")
    retry = record[5:]
    cookie = server_hello_extensions(retry).get(0x002C)

    private = ec.generate_private_key(ec.SECP256R1())
    point = private.public_key().public_bytes(serialization.Encoding.X962,
                                              serialization.PublicFormat.UncompressedPoint)
    early_secret = extract(b"\0" * 32, resumption_key)
    transcript = b"\xfe\x00\x00\x20" + digest(first) + retry
    echoed = extension(0x002C, cookie) if cookie is not None else b""
    p256_share = struct.pack(">HH", 0x0017, len(point)) + point
    second = offer(resumption_key, ticket, lambda psk: client_hello(p256_share, echoed + psk), transcript)
    connection.send(HANDSHAKE, second)
    transcript += second

    record = connection.record()
    if record[0] != HANDSHAKE:
        raise SystemExit("alert %s instead of a ServerHello" % record[5:].hex())
    hello = record[5:]
    extensions = server_hello_extensions(hello)
    if 0x0029 not in extensions:
        raise SystemExit("the server did not resume")
    transcript += hello
    share = extensions[0x0033][4:]
    shared = private.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), share))
    handshake_secret = extract(expand_label(early_secret, b"derived", digest(b""), 32), shared)
    client_secret = expand_label(handshake_secret, b"c hs traffic", digest(transcript), 32)
    server_secret = expand_label(handshake_secret, b"s hs traffic", digest(transcript), 32)

    incoming, messages = Protection(server_secret), b""
    while not (len(messages) >= 4 and messages[-36:-32] == b"\x14\x00\x00\x20"):
        kind, plain = incoming.open(connection.record())
        if kind != HANDSHAKE:
            raise SystemExit("the server sent %d before its Finished" % kind)
        messages += plain
    transcript += messages

    outgoing = Protection(client_secret)
    header, sealed = outgoing.seal(HANDSHAKE, handshake_message(20, finished_mac(client_secret, transcript)))
    connection.socket.sendall(header + sealed)
    print("finished")
    connection.socket.shutdown(socket.SHUT_WR)
    while connection.socket.recv(65536):
        pass


if __name__ == "__main__":
    main()
