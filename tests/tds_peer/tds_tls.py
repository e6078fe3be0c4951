"""TLS for the test peer, as SQL Server runs it in TDS 7.x.

SQL Server always has a certificate (a self-signed one it makes at start-up
when none is configured). Pre-login negotiates encryption: the TLS handshake
then travels inside PRELOGIN packets (type 0x12), and once it is done the TDS
packets themselves travel inside TLS records on the bare connection: only
the LOGIN7 packet when the server answered ENCRYPT_OFF, every packet in
both directions when it answered ENCRYPT_ON.

The certificate is made here with the openssl command, for 127.0.0.1 and
localhost, valid for a day. TLS 1.2 at most: SQL Server speaks TLS 1.3 only
with TDS 8.0.
"""

import os
import shutil
import select
import ssl
import struct
import subprocess
import tempfile

import tds_wire as w

# PRELOGIN's ENCRYPTION values.
ENCRYPT_OFF = 0x00
ENCRYPT_ON = 0x01
ENCRYPT_NOT_SUP = 0x02
ENCRYPT_REQ = 0x03


class Certificate:
    """A self-signed RSA certificate and its key in a private folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tds-peer-")
        self.cert = os.path.join(self.folder, "cert.pem")
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=brixa-peer", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                        "-keyout", self.key, "-out", self.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.options |= ssl.OP_NO_TICKET
        return context

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def answer(setting, client):
    """PRELOGIN's ENCRYPTION answer for the server's `setting` ("off", "on"
    or "not-supported") and the client's value; None when the server ends
    the connection (it requires encryption, the client cannot do it)."""
    if setting == "not-supported":
        return ENCRYPT_NOT_SUP
    if setting == "on":
        return None if client == ENCRYPT_NOT_SUP else ENCRYPT_ON
    if client == ENCRYPT_NOT_SUP:
        return ENCRYPT_NOT_SUP
    return ENCRYPT_ON if client in (ENCRYPT_ON, ENCRYPT_REQ) else ENCRYPT_OFF


class PlainTransport:
    def __init__(self, sock):
        self.sock = sock

    def recv(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return bytes(data)

    def send(self, data):
        self.sock.sendall(data)

    def readable(self):
        """Whether the client has sent something not read yet."""
        return bool(select.select([self.sock], [], [], 0)[0])


class TlsTransport:
    """TDS packets inside TLS records on the bare connection."""

    def __init__(self, sock, tls, incoming, outgoing):
        self.sock, self.tls, self.incoming, self.outgoing = sock, tls, incoming, outgoing
        self.pending = bytearray()

    def recv(self, n):
        while len(self.pending) < n:
            try:
                chunk = self.tls.read(65536)
            except ssl.SSLWantReadError:
                data = self.sock.recv(65536)
                if not data:
                    return None
                self.incoming.write(data)
                continue
            except ssl.SSLZeroReturnError:
                return None
            if not chunk:
                return None
            self.pending += chunk
        out = bytes(self.pending[:n])
        del self.pending[:n]
        return out

    def send(self, data):
        self.tls.write(data)
        self.sock.sendall(self.outgoing.read())

    def readable(self):
        """Whether the client has sent something not read yet, decrypted or not."""
        return bool(self.pending) or self.tls.pending() > 0 or self.incoming.pending > 0 or \
            bool(select.select([self.sock], [], [], 0)[0])


def handshake(session, context):
    """Runs the server side of the handshake over PRELOGIN packets; returns
    the transport for what follows, or None when the client left."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            tls.do_handshake()
            done = True
        except ssl.SSLWantReadError:
            done = False
        flight = outgoing.read()
        if flight:
            session.transport.send(w.packets(w.PT_PRELOGIN, flight, 4096))
        if done:
            return TlsTransport(session.sock, tls, incoming, outgoing)
        kind, data = session.read_message()
        if kind != w.PT_PRELOGIN:
            return None
        incoming.write(data)


def client_encryption(data):
    """The ENCRYPTION value of a client's PRELOGIN (ENCRYPT_NOT_SUP without one)."""
    pos = 0
    while pos < len(data) and data[pos] != 0xFF:
        token, offset, length = struct.unpack_from(">BHH", data, pos)
        if token == 0x01 and length >= 1 and offset < len(data):
            return data[offset]
        pos += 5
    return ENCRYPT_NOT_SUP
