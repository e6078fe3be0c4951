#!/usr/bin/env python3
"""A small TDS server for the tests: it stands in for SQL Server 2016 and
later (TDS 7.0 to 7.4) and, at TDS 5.0, for Sybase.

It answers pre-login (with TLS as SQL Server runs it: see tds_tls.py),
LOGIN7 and the TDS 5.0 login (checking user, password and database), SQL
batches and RPC calls of sp_executesql with the tables of JSON fixtures.
Batches are cut into statements as SQL Server parses them (tds_batch.py);
it answers only these statements (tds_statements.py):

  USE [db]; SET TEXTSIZE n; SET TRANSACTION ISOLATION LEVEL ...; SET <option>[, ...] ON|OFF
  SET DATEFIRST n | DATEFORMAT dmy | LANGUAGE name | LOCK_TIMEOUT n | DEADLOCK_PRIORITY ...
  BEGIN/COMMIT/ROLLBACK TRANSACTION (ENVCHANGE 8/9/10 with descriptors from TDS 7.2 on)
  SAVE TRANSACTION name; ROLLBACK TRANSACTION name  (to the newest savepoint of that name)
  SELECT * | a, b FROM [t] [WHERE condition] [ORDER BY col]  (conditions: tds_conditions.py)
  SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = @p
  INSERT INTO t (cols) VALUES (@p or literal, ...)[, (...) ...]  (at most 1000 rows)
  UPDATE t SET col=@p or literal, ... WHERE ID=@p
  SET IDENTITY_INSERT t ON|OFF; CREATE TABLE t (... [, [CONSTRAINT k] PRIMARY KEY (cols)]); DROP TABLE IF EXISTS t
  SELECT snapshot_isolation_state FROM sys.databases WHERE name = DB_NAME()
  SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID
  SELECT @@TRANCOUNT; SELECT @@SPID
  SELECT @a, @b, ...                     (echoes parameters in the type they arrived)
  SELECT 'text', N'text', 5, 1.5 [AS name], ...
  SELECT * FROM generate_rows(N, SIZE)   (N rows: n int, payload varchar(SIZE))
  SELECT * FROM large_values(N)          (one row of N-unit ntext, nvarchar(max), text, image, varbinary(max))
  SELECT ... CASE WHEN DATALENGTH(c) > n THEN ... END ... [WHERE DATALENGTH(c) > n ...]; the slices of
  SUBSTRING(CAST(c AS ...)) by ID; Sybase's SELECT @@char_convert, @@maxcharlen, SELECT TEXTPTR(c),
  DATALENGTH(c) FROM t [HOLDLOCK] WHERE ID = n and READTEXT t.c pointer offset size [HOLDLOCK] USING BYTES
  and those of a restore (tds_rows.py): COUNT/MAX/SUM, DELETE, ALTER TABLE DROP COLUMN, the identity's
  row of sys.identity_columns and DBCC CHECKIDENT ... RESEED

Writes are checked as SQL Server checks them (types, lengths, NOT NULL,
identity, primary key), and ROLLBACK undoes them. Anything else is a syntax error (102) for the whole batch; an
unknown table gives 208, a wrong login 18456. Every request, the
transaction descriptor it carried and every error answered are appended to
the log file as JSON lines.

Run: tds_peer.py --fixture F.json [--fixture G.json] --user U --password P
     [--database D] [--snapshot on|off] [--encryption off|on|not-supported]
     [--certificate-out FILE] [--server-version 13..16] [--log FILE]
     [--sybase-charset utf8|cp1252|sjis]
It listens on a free port of 127.0.0.1, prints "PORT <n>" on standard output
and runs until its standard input closes.

tds_peer.py --fixture F.json --dump FILE writes, instead, every value of the
fixture as a client receives it, one line each:
  table TAB ID TAB column TAB value
with the value "null", "int:<n>", "float:<shortest repr>", "date:<YYYY-MM-DD
HH:MM:SS[.mmm]>" (a date alone "date:<YYYY-MM-DD>"), "text:<UTF-8 in hex>" or
"bytes:<hex>".

tds_peer.py --fixture F.json --script FILE writes the fixture as T-SQL that
creates its tables and rows in a real database, statements separated by GO
lines.
"""

import argparse
import itertools
import json
import os
import random
import re
import shutil
import socketserver
import struct
import sys
import threading
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tds50  # noqa: E402
import tds_wire as w  # noqa: E402
import tds_tls as tls  # noqa: E402
from tds_batch import split_batch  # noqa: E402
from tds_errors import SqlError  # noqa: E402
import tds_rows  # noqa: E402
import tds_statements  # noqa: E402
from tds_statements import loggable, parse_definitions, rollback  # noqa: E402

HANDLERS = tds_statements.HANDLERS + tds_rows.HANDLERS


class Table:
    """A fixture table. A column is [name, type] or [name, type, options],
    options being SQL column options: "NOT NULL", "DEFAULT <number or
    'text'>", "IDENTITY". Without an IDENTITY column the column ID is the
    identity, as in the application's databases, and the primary key (as
    `--script` creates it). `key`: the column names of a table-level PRIMARY
    KEY constraint and the constraint's name (None when not named)."""

    def __init__(self, name, columns, rows, implicit_identity=True, key=None):
        self.name = name
        self.columns = [(c[0], c[1]) for c in columns]  # [(name, sql type)]
        self.rows = rows
        written = [c[2] if len(c) > 2 else "" for c in columns]
        options = [o.lower() for o in written]
        marked = [i for i, o in enumerate(options) if "identity" in o]
        named = [i for i, (n, _) in enumerate(self.columns) if n.lower() == "id" and implicit_identity]
        self.identity = (marked or named or [None])[0]
        # The identity's seed and increment, and its last value (None: no
        # row numbered since the table was made).
        numbering = re.search(r"identity\s*\(\s*(-?\d+)\s*,\s*(-?\d+)\s*\)", options[self.identity]) \
            if self.identity is not None else None
        self.seed, self.increment = (int(numbering.group(1)), int(numbering.group(2))) if numbering else (1, 1)
        numbered = [r[self.identity] for r in rows if self.identity is not None and r[self.identity] is not None]
        self.last = max(numbered) if numbered else None
        self.nullable = [i != self.identity and "not null" not in o for i, o in enumerate(options)]
        self.defaults = [column_default(o) for o in written]
        key_names, self.key_name = key or ([], None)
        self.key = [self.index(n) for n in key_names] or [i for i, o in enumerate(options) if "primary key" in o]
        if not self.key and implicit_identity and self.identity is not None:
            self.key = [self.identity]
        for i in self.key:
            self.nullable[i] = False
        if self.key and not self.key_name:
            # The form of the name SQL Server gives a constraint it names itself.
            self.key_name = "PK__%s__%08X" % (name[:8], 0x3214EC27 + sum(map(ord, name)))

    def next_number(self, k=0):
        """The identity's value for the k-th row (from 0) that the next INSERT numbers."""
        return (self.seed if self.last is None else self.last + self.increment) + k * self.increment

    def moved_past(self, value):
        """A row written with the identity value `value`: the identity moves on
        to it when it lies beyond, never back. (Only rows written take a
        value here; SQL Server also loses those of failed INSERTs.)"""
        if value is not None and (self.last is None or (value - self.last) * self.increment > 0):
            self.last = value

    def drop_column(self, index):
        """ALTER TABLE ... DROP COLUMN of a column that is neither the identity nor in the key."""
        for values in [self.columns, self.nullable, self.defaults] + self.rows:
            del values[index]
        if self.identity is not None and self.identity > index:
            self.identity -= 1
        self.key = [k - 1 if k > index else k for k in self.key]

    def reseed(self, value):
        """DBCC CHECKIDENT's RESEED: the next row gets `value` itself when the
        table has had no row numbered since it was made, else `value` + the
        increment."""
        if self.last is None:
            self.seed = value
        else:
            self.last = value

    def duplicate(self, row, others):
        """SQL Server's 2627 when `row`'s primary key is that of one of `others`."""
        if not self.key:
            return None
        value = [row[i] for i in self.key]
        if not any([r[i] for i in self.key] == value for r in others if r is not row):
            return None
        shown = ", ".join(str(v).rstrip() if isinstance(v, str) else
                          "0x" + bytes(v).hex().upper() if isinstance(v, (bytes, bytearray)) else str(v)
                          for v in value)
        return SqlError(2627, "Violation of PRIMARY KEY constraint '%s'. Cannot insert duplicate key in object "
                        "'dbo.%s'. The duplicate key value is (%s)." % (self.key_name, self.name, shown), 14)

    def index(self, column):
        for i, (name, _) in enumerate(self.columns):
            if name.lower() == column.lower():
                return i
        raise SqlError(207, "Invalid column name '%s'." % column, aborts_batch=True)


def column_default(options):
    match = re.search(r"default\s+(-?\d+(?:\.\d+)?|'(?:[^']|'')*')", options, re.IGNORECASE)
    if not match:
        return None
    text = match.group(1)
    if text.startswith("'"):
        return text[1:-1].replace("''", "'")
    return float(text) if "." in text else int(text)


def load_value(value):
    if isinstance(value, dict) and "hex" in value:
        return bytes.fromhex(value["hex"])
    return value


class Database:
    def __init__(self, name, fixtures):
        self.name = name
        self.tables = {}
        self.lock = threading.Lock()
        for path in fixtures:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            for t in data["tables"]:
                rows = [[load_value(v) for v in row] for row in t["rows"]]
                self.tables[t["name"].lower()] = Table(t["name"], t["columns"], rows)

    def table(self, name):
        table = self.tables.get(name.lower())
        if table is None:
            raise SqlError(208, "Invalid object name '%s'." % name, aborts_batch=True)
        return table


class PacketWriter:
    """Collects a reply and sends it in packets of the negotiated size."""

    def __init__(self, session, size):
        self.session, self.size, self.buffer, self.number = session, size, bytearray(), 1

    def write(self, data):
        self.buffer += data
        body = self.size - 8
        while len(self.buffer) > body:
            self._send(bytes(self.buffer[:body]), last=False)
            del self.buffer[:body]

    def finish(self):
        self._send(bytes(self.buffer), last=True)
        self.buffer = bytearray()
        self.number = 1

    def _send(self, chunk, last):
        header = struct.pack(">BBHHBB", w.PT_REPLY, 1 if last else 0, len(chunk) + 8, 0, self.number & 0xFF, 0)
        self.number += 1
        self.session.transport.send(header + chunk)


class ProtocolError(Exception):
    """A request a server cannot read: it ends the connection."""


class AttentionAnswered(Exception):
    """A request cancelled while its reply was being written, the reply
    ended with DONE_ATTN: nothing more of it is sent."""


class Session:
    def __init__(self, peer, sock):
        self.peer, self.sock = peer, sock
        self.transport = tls.PlainTransport(sock)
        self.version = w.TDS74
        self.database = peer.db.name
        self.textsize = 4096
        self.isolation = 2
        self.trancount = 0
        self.descriptor = None  # the open transaction's descriptor (TDS 7.2 on)
        self.undo = []  # what ROLLBACK undoes: the open transaction's writes, newest last
        self.savepoints = []  # SAVE TRANSACTION's (name, len(undo) then), newest last
        self.xact_abort = False  # SET XACT_ABORT ON: every error rolls back and ends the batch
        self.nocount = False  # SET NOCOUNT ON: DONE without a row count
        self.identity_insert = None  # the table whose identity takes explicit values
        self.login_only_tls = None  # the TLS transport that carries LOGIN7 alone
        self.encrypted = False
        self.writer = PacketWriter(self, 4096)
        self.call_flags = (0, 0xFD)

    # ------------------------------------------------------------ transport
    def read_message(self):
        payload, kind = bytearray(), None
        while True:
            header = self.transport.recv(8)
            if header is None:
                return None, None
            ptype, status, length = struct.unpack(">BBH", header[:4])
            kind = ptype if kind is None else kind
            payload += self.transport.recv(length - 8) or b""
            if status & 0x01:
                return kind, bytes(payload)

    def run(self):
        while True:
            # Whether the message came through TLS (for the log).
            self.encrypted = self.login_only_tls is not None or isinstance(self.transport, tls.TlsTransport)
            if self.login_only_tls is not None:
                self.transport, plain = self.login_only_tls, self.transport
                kind, data = self.read_message()
                self.transport, self.login_only_tls = plain, None
            else:
                kind, data = self.read_message()
            if kind is None:
                return
            try:
                if not self.dispatch_message(kind, data):
                    return
            except ProtocolError as e:
                self.peer.log({"kind": "protocol error", "text": str(e)})
                return

    def dispatch_message(self, kind, data):
        """Answers one client message; False ends the connection."""
        if kind == w.PT_PRELOGIN:
            return self.prelogin(data)
        if kind == w.PT_LOGIN7:
            return self.login(data)
        if kind == w.PT_LOGIN50:
            return self.login50(data)
        requests = {w.PT_NORMAL: self.tokens50, w.PT_SQL_BATCH: self.batch, w.PT_RPC: self.rpc}
        if kind in requests:
            try:
                return requests[kind](data) is not False
            except AttentionAnswered:
                return True
        if kind == w.PT_ATTENTION:  # after the whole reply: acknowledged alone
            self.writer.write(w.done(w.DONE_ATTN, 0, self.version))
            self.writer.finish()
            return True
        self.peer.log({"kind": "unknown packet", "type": kind})
        return False

    # ------------------------------------------------------------ login
    def prelogin(self, data):
        client = tls.client_encryption(data)
        answer = tls.answer(self.peer.encryption, client)
        self.peer.log({"kind": "prelogin", "client encryption": client, "answer": answer})
        major, minor, build = self.peer.product
        options = [(0x00, struct.pack(">BBHH", major, minor, build, 0)),
                   (0x01, bytes([tls.ENCRYPT_ON if answer is None else answer])),
                   (0x02, b"\x00"), (0x04, b"\x00")]
        head_size = 5 * len(options) + 1
        head, body = bytearray(), bytearray()
        for token, value in options:
            head += struct.pack(">BHH", token, head_size + len(body), len(value))
            body += value
        self.writer.write(bytes(head) + b"\xff" + bytes(body))
        self.writer.finish()
        if answer is None:  # encryption required, the client cannot do it
            return False
        if answer == tls.ENCRYPT_NOT_SUP:
            return True
        secured = tls.handshake(self, self.peer.tls_context)
        if secured is None:
            return False
        if answer == tls.ENCRYPT_ON:
            self.transport = secured
        else:
            self.login_only_tls = secured
        return True

    def login(self, data):
        self.version = struct.unpack_from("<I", data, 4)[0]
        if self.version > w.TDS74 or self.version < w.TDS70:
            self.version = w.TDS74
        packet_size = struct.unpack_from("<I", data, 8)[0]
        user = w.login7_field(data, 40).decode("utf-16-le")
        password = w.decode_password(w.login7_field(data, 44))
        database = w.login7_field(data, 68).decode("utf-16-le")
        self.peer.log({"kind": "login", "user": user, "database": database, "version": "%08x" % self.version,
                       "packet_size": packet_size, "encrypted": self.encrypted})
        failed = w.message(18456, "Login failed for user '%s'." % user, 14, 1, self.version)
        if user != self.peer.user or password != self.peer.password:
            self.writer.write(failed)
            self.writer.write(w.done(w.DONE_ERROR, 0, self.version))
            self.writer.finish()
            return False
        if database and database.lower() != self.peer.db.name.lower():
            text = 'Cannot open database "%s" requested by the login. The login failed.' % database
            self.writer.write(w.message(4060, text, 11, 1, self.version))
            self.writer.write(failed)
            self.writer.write(w.done(w.DONE_ERROR, 0, self.version))
            self.writer.finish()
            return False
        if 512 <= packet_size <= 32767:
            self.writer.size = packet_size
        out = w.envchange(1, self.database, "master")
        out += w.message(5701, "Changed database context to '%s'." % self.database, 0, 2, self.version, info=True)
        # The server's collation (code page 1252), at 7.0 as well: columns
        # carry it only from 7.1 on.
        out += w.envchange(7, w.COLLATION, b"")
        out += w.envchange(2, "us_english", "")
        out += w.loginack(self.version, self.peer.product)
        out += w.envchange(4, str(self.writer.size), "4096")
        out += w.done(w.DONE_FINAL, 0, self.version)
        self.writer.write(out)
        self.writer.finish()
        return True
    def login50(self, data):
        self.version = tds50.TDS50
        user, password = tds50.login_fields(data)
        capability = data[data.index(b"\xe2", 512):] if len(data) > 512 and b"\xe2" in data[512:] else b""
        self.peer.log({"kind": "login", "user": user, "database": "", "version": "%08x" % self.version,
                       "encrypted": False})
        if user != self.peer.user or password != self.peer.password:
            self.writer.write(tds50.message(4002, "Login failed.", 14, 1))
            self.writer.write(tds50.loginack(False))
            self.writer.write(w.done(w.DONE_ERROR, 0, self.version))
            self.writer.finish()
            return False
        out = tds50.envchange(1, self.database, "master")
        out += tds50.message(5701, "Changed database context to '%s'." % self.database, 0, 2, info=True)
        out += tds50.envchange(3, "utf8", "iso_1")
        out += tds50.envchange(2, "us_english", "")
        out += tds50.loginack(True)
        out += tds50.capability(capability)
        out += w.done(w.DONE_FINAL, 0, self.version)
        self.writer.write(out)
        self.writer.finish()
        return True

    def tokens50(self, data):
        """A TDS 5.0 request: LANGUAGE, DBRPC (with its parameters) or LOGOUT."""
        reader = w.Reader(data)
        token = reader.unpack("<B")
        if token == 0x21:
            size = reader.unpack("<I")
            reader.unpack("<B")
            self.run_batch(reader.take(size - 1).decode("utf-8"))
            return True
        if token == 0xE6:
            reader.unpack("<H")
            proc = reader.take(reader.unpack("<B")).decode("utf-8")
            reader.unpack("<H")
            params = []
            try:
                if reader.pos < len(data):
                    wide = reader.unpack("<B") == 0x20
                    formats = tds50.read_param_formats(reader, wide)
                    reader.unpack("<B")  # PARAMS
                    for name, code in formats:
                        type_name, value = tds50.read_param_value(reader, code)
                        params.append((name, type_name, value))
            except w.PeerLimit as e:
                self.refuse_rpc(proc, SqlError(50000, str(e)))
                return True
            self.run_rpc(proc, params)
            return True
        if token == 0x71:  # LOGOUT
            self.writer.write(w.done(w.DONE_FINAL, 0, self.version))
            self.writer.finish()
            return False
        self.peer.log({"kind": "unknown token", "token": token})
        return False

    # ------------------------------------------------------------ requests
    def request_headers(self, reader, kind):
        """Reads ALL_HEADERS and checks its transaction descriptor against the
        session's; False (after an error reply) when they differ."""
        try:
            descriptor = reader.all_headers(self.version)
        except ValueError as e:
            raise ProtocolError(str(e))
        if not w.version_at_least(self.version, w.TDS72):
            return True
        if descriptor is None:
            raise ProtocolError("%s without a transaction descriptor header" % kind)
        wanted = self.descriptor or bytes(8)
        self.peer.log({"kind": "descriptor", "request": kind, "sent": descriptor.hex(), "expected": wanted.hex()})
        if descriptor == wanted:
            return True
        error = SqlError(3989, "New request is not allowed to start because it should come with valid "
                         "transaction descriptor.")
        self.writer.write(self.error(error))
        self.writer.write(w.done(w.DONE_ERROR, 0, self.version, token=0xFE if kind == "rpc" else 0xFD))
        self.writer.finish()
        return False

    def batch(self, data):
        reader = w.Reader(data)
        if self.request_headers(reader, "batch"):
            self.run_batch(data[reader.pos:].decode("utf-16-le"))

    def run_batch(self, sql):
        self.peer.log({"kind": "batch", "sql": sql, "encrypted": self.encrypted})
        self.execute(sql, {}, rpc=False)
        self.writer.finish()

    def rpc(self, data):
        reader = w.Reader(data)
        if not self.request_headers(reader, "rpc"):
            return
        first = reader.unpack("<H")
        if first == 0xFFFF:
            proc = {10: "sp_executesql"}.get(reader.unpack("<H"), "?")
        else:
            proc = reader.take(2 * first).decode("utf-16-le")
        reader.unpack("<H")
        params = []
        try:
            while reader.pos < len(data):
                name = reader.take(2 * reader.unpack("<B")).decode("utf-16-le")
                reader.unpack("<B")
                try:
                    type_name, value = reader.type_info_and_value(self.version)
                except w.UnknownType as e:
                    raise SqlError(8009, 'The incoming tabular data stream (TDS) remote procedure call (RPC) protocol '
                                   'stream is incorrect. Parameter %d ("%s"): Data type 0x%02X is unknown.'
                                   % (len(params) + 1, name, e.code))
                params.append((name, type_name, value))
        except w.PeerLimit as e:
            self.refuse_rpc(proc, SqlError(50000, str(e)))
            return
        except SqlError as e:
            self.refuse_rpc(proc, e)
            return
        self.run_rpc(proc, params)

    def refuse_rpc(self, proc, error):
        self.peer.log({"kind": "rpc", "proc": proc, "refused": error.number})
        self.writer.write(self.error(error))
        self.writer.write(w.done(w.DONE_ERROR, 0, self.version, token=0xFE))
        self.writer.finish()

    def run_rpc(self, proc, params):
        self.peer.log({"kind": "rpc", "proc": proc,
                       "params": [{"name": n, "type": t, "value": loggable(v)} for n, t, v in params],
                       "encrypted": self.encrypted})
        try:
            if proc.lower() != "sp_executesql":
                raise SqlError(2812, "Could not find stored procedure '%s'." % proc)
            statement_types = ("varchar", "text") if self.sybase else ("nvarchar", "nchar", "ntext")
            if not params or params[0][1] not in statement_types:
                raise SqlError(214, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.")
            if len(params) > 2100:
                raise SqlError(8003, "The incoming request has too many parameters. The server supports a maximum "
                               "of 2100 parameters. Reduce the number of parameters and resend the request.")
            sql = params[0][2] or ""
            declared = parse_definitions(params[1][2] if len(params) > 1 else "")
            values = {}
            for name, type_name, value in params[2:]:
                key = name.lstrip("@").lower()
                if key not in declared:
                    raise SqlError(8145, "%s is not a parameter for procedure sp_executesql." % name)
                values[key] = (type_name, value)
        except SqlError as e:
            self.writer.write(self.error(e))
            self.writer.write(w.done(w.DONE_ERROR, 0, self.version, token=0xFE))
            self.writer.finish()
            return
        ok = self.execute(sql, values, rpc=True)
        self.writer.write(w.returnstatus(0 if ok else 1))
        self.writer.write(w.done(0 if ok else w.DONE_ERROR, 0, self.version, token=0xFE))
        self.writer.finish()

    def error(self, e):
        self.peer.log({"kind": "error", "number": e.number, "text": e.text})
        return self.message(e.number, e.text, e.severity, e.state)

    # ------------------------------------------------------------ per version
    @property
    def sybase(self):
        return self.version == tds50.TDS50

    def column(self, name, sql_type, table="t", identity=False):
        if self.sybase:
            return tds50.Column(name, sql_type, table, self.peer.sybase_charset)
        return w.Column(name, sql_type, self.version, table, identity)

    def message(self, number, text, severity, state=1, info=False):
        if self.sybase:
            return tds50.message(number, text, severity, state, info)
        return w.message(number, text, severity, state, self.version, info=info)

    def envchange(self, kind, new, old):
        return (tds50 if self.sybase else w).envchange(kind, new, old)

    def execute(self, sql, params, rpc):
        """Writes the replies of the statements of a batch (or of
        sp_executesql's statement when `rpc`); False after an error.

        A batch the peer cannot parse is refused whole. A failing statement
        ends the batch when its error does (name resolution, conversion of
        parameters); otherwise its DONE carries the error and the batch goes
        on. Every statement's DONE but the batch's last carries MORE; inside
        a procedure call they all do (DONEPROC follows)."""
        token = 0xFF if rpc else 0xFD
        try:
            statements = split_batch(sql, HANDLERS)
        except SqlError as e:
            self.writer.write(self.error(e))
            self.writer.write(w.done(w.DONE_ERROR | (w.DONE_MORE if rpc else 0), 0, self.version, token=token))
            return False
        if not statements:
            self.writer.write(w.done(w.DONE_MORE if rpc else 0, 0, self.version, token=token))
            return True
        ok = True
        for i, (handler, match) in enumerate(statements):
            last = i == len(statements) - 1
            more = w.DONE_MORE if rpc or not last else 0
            self.call_flags = (more, token)
            try:
                self.write_checking_attention(handler(self, match, params))
            except (SqlError, w.PeerLimit, ValueError, KeyError, TypeError) as e:
                ok = False
                if not isinstance(e, SqlError):
                    e = SqlError(50000, "test peer cannot answer: %s" % e, aborts_batch=True)
                self.writer.write(self.error(e))
                if self.trancount > 0 and (e.rolls_back or (self.xact_abort and e.severity > 10)):
                    for chunk in rollback(self):
                        self.writer.write(chunk)
                    e.aborts_batch = True
                final = e.aborts_batch or last
                status = w.DONE_ERROR | (w.DONE_MORE if rpc or not final else 0)
                self.writer.write(w.done(status, 0, self.version, token=token))
                if final:
                    break
        return ok


    def write_checking_attention(self, chunks):
        """Writes a statement's reply chunk by chunk (a row each), looking for
        an ATTENTION from the client between them, as SQL Server does while
        it sends rows. On one the rest is not sent: the reply ends with a DONE
        whose status is DONE_ATTN, and the request ends (AttentionAnswered)."""
        rows = 0
        for chunk in chunks:
            if self.attention_arrived():
                chunks.close()
                self.peer.log({"kind": "attention", "rows sent": rows})
                self.writer.write(w.done(w.DONE_ATTN, 0, self.version))
                self.writer.finish()
                raise AttentionAnswered()
            self.writer.write(chunk)
            rows += chunk[:1] in (b"\xd1", b"\xd2")  # ROW, NBCROW

    def attention_arrived(self):
        """Whether the client has sent an ATTENTION (or left) while a reply is
        being written. Any other request then breaks the protocol."""
        if not self.transport.readable():
            return False
        kind, _ = self.read_message()
        if kind not in (None, w.PT_ATTENTION):
            raise ProtocolError("a request of type %d arrived while a reply was being sent" % kind)
        return True


class Peer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.db = Database(args.database, args.fixture)
        self.make_table = Table
        self.user, self.password = args.user, args.password
        self.snapshot = args.snapshot == "on"
        self.product = (args.server_version, 0, 4096)
        self.encryption = args.encryption
        self.sybase_charset = args.sybase_charset
        # READTEXT's text pointers (tds_statements.text_pointer), both ways.
        self.text_pointers = {}
        self.certificate = None if args.encryption == "not-supported" else tls.Certificate()
        self.tls_context = self.certificate.context() if self.certificate else None
        if self.certificate and args.certificate_out:
            shutil.copyfile(self.certificate.cert, args.certificate_out)
        self.log_path = args.log
        self.log_lock = threading.Lock()
        self.descriptors = itertools.count(1)
        self.descriptor_base = random.getrandbits(31) << 32

    def next_descriptor(self):
        """A new transaction descriptor: eight bytes, never zero."""
        with self.log_lock:
            return struct.pack("<Q", self.descriptor_base | next(self.descriptors))

    def log(self, entry):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        session = Session(self.server, self.request)
        try:
            session.run()
        except (ConnectionError, OSError):
            pass
        except Exception:  # a fault of the peer: in the log, not only on stderr
            self.server.log({"kind": "peer failure", "text": traceback.format_exc()})
            raise
        finally:
            # A connection that ends rolls back its open transaction.
            for _ in rollback(session):
                pass


def dump_value(sql_type, value):
    base = sql_type.lower().partition("(")[0]
    if value is None:
        return "null"
    if base in ("int", "smallint", "tinyint", "bigint", "bit"):
        return "int:%d" % int(value)
    if base in ("float", "real"):
        return "float:" + repr(float(value))
    if base in ("datetime", "datetime2", "date"):
        date, ticks = w.date_and_ticks(value)
        text = "%04d-%02d-%02d" % (date.year, date.month, date.day)
        if base == "date":
            return "date:" + text
        ms = ticks // 10000
        if base == "datetime":  # kept in 1/300 seconds
            ms = (round(ms * 300 / 1000) * 10 + 1) // 3
        seconds, ms = divmod(ms, 1000)
        text += " %02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
        return "date:" + text + (".%03d" % ms if ms else "")
    if base in ("varbinary", "binary", "image"):
        return "bytes:" + bytes(value).hex()
    return "text:" + value.encode("utf-8", "surrogatepass").hex()


def dump(db, path):
    with open(path, "w", encoding="utf-8") as out:
        for table in db.tables.values():
            id_column = table.index("ID")
            for row in table.rows:
                for (name, sql_type), value in zip(table.columns, row):
                    out.write("%s\t%s\t%s\t%s\n" % (table.name, row[id_column], name, dump_value(sql_type, value)))


def sql_literal(sql_type, value):
    """`value` of a fixture column as a T-SQL literal that SQL Server reads
    back as the same value."""
    base = sql_type.lower().partition("(")[0]
    if value is None:
        return "NULL"
    if base in ("int", "smallint", "tinyint", "bigint", "bit"):
        return str(int(value))
    if base in ("float", "real"):
        text = repr(float(value))
        return text if "e" in text else text + "E0"
    if base in ("decimal", "numeric"):
        return str(value)
    if base in ("varbinary", "binary", "image"):
        return "0x" + bytes(value).hex()
    if base in ("datetime", "smalldatetime"):
        moment = w.parse_datetime(value)  # datetime takes at most three digits
        return moment.strftime("'%Y-%m-%dT%H:%M:%S.") + "%03d'" % (moment.microsecond // 1000)
    if base in ("datetime2", "date"):
        return "'" + str(value).replace(" ", "T") + "'"
    return "N'" + value.replace("'", "''") + "'"


def script(db, path):
    """The fixture as T-SQL that makes it in a real database: per table
    DROP, CREATE (ID an identity), the rows; statements separated by GO lines."""
    statements = []
    for table in db.tables.values():
        quoted = "[%s]" % table.name
        columns = []
        for i, (name, sql_type) in enumerate(table.columns):
            options = "IDENTITY(1,1) NOT NULL PRIMARY KEY" if i == table.identity else (
                "NULL" if table.nullable[i] else "NOT NULL")
            columns.append("[%s] %s %s" % (name, sql_type, options))
        statements.append("DROP TABLE IF EXISTS " + quoted)
        statements.append("CREATE TABLE %s (%s)" % (quoted, ", ".join(columns)))
        if table.identity is not None:
            statements.append("SET IDENTITY_INSERT %s ON" % quoted)
        names = ", ".join("[%s]" % name for name, _ in table.columns)
        for row in table.rows:
            values = ", ".join(sql_literal(t, v) for (_, t), v in zip(table.columns, row))
            statements.append("INSERT INTO %s (%s) VALUES (%s)" % (quoted, names, values))
        if table.identity is not None:
            statements.append("SET IDENTITY_INSERT %s OFF" % quoted)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\nGO\n".join(statements) + "\nGO\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixture", action="append", default=[])
    parser.add_argument("--user", default="sa")
    parser.add_argument("--password", default="")
    parser.add_argument("--database", default="brixa")
    parser.add_argument("--snapshot", choices=("on", "off"), default="on")
    parser.add_argument("--encryption", choices=("off", "on", "not-supported"), default="off")
    parser.add_argument("--certificate-out", default="")
    parser.add_argument("--server-version", type=int, default=16)
    parser.add_argument("--sybase-charset", choices=sorted(tds50.CHARSETS), default="utf8")
    parser.add_argument("--log", default="")
    parser.add_argument("--dump", default="")
    parser.add_argument("--script", default="")
    args = parser.parse_args()
    if args.dump:
        dump(Database(args.database, args.fixture), args.dump)
        return
    if args.script:
        script(Database(args.database, args.fixture), args.script)
        return
    peer = Peer(args)
    threading.Thread(target=peer.serve_forever, daemon=True).start()
    print("PORT %d" % peer.server_address[1], flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        peer.shutdown()
        peer.server_close()
        if peer.certificate:
            peer.certificate.remove()


if __name__ == "__main__":
    main()
