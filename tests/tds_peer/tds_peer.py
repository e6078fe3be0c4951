#!/usr/bin/env python3
"""A small TDS 7.x server for the tests: it stands in for SQL Server.

It answers pre-login, LOGIN7 (checking user and password), SQL batches and
RPC calls of sp_executesql with the result sets of tables loaded from JSON
fixtures, and only the statements the backup and the driver tests send:

  USE [db]; SET ...; BEGIN/COMMIT/ROLLBACK TRANSACTION
  SELECT * FROM [t] [WHERE col=<number or @param>]
  SELECT a, b FROM [t] [WHERE col=<number or @param>] [ORDER BY col]
  CREATE TABLE t (col type, ...); DROP TABLE [IF EXISTS] t
  SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = @p
  INSERT INTO t (cols) VALUES (@p, 5, ...)   (bound parameters and integers)
  UPDATE t SET col=@p, ... WHERE ID=@p
  SELECT snapshot_isolation_state FROM sys.databases WHERE name = DB_NAME()
  SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID
  SELECT @@TRANCOUNT
  SELECT @a, @b, ...                     (echoes parameters in the type they arrived)
  SELECT * FROM generate_rows(N, SIZE)   (N rows: n int, payload varchar(SIZE))
  SELECT * FROM large_values(N)          (one row of N-unit ntext, nvarchar(max), text, image, varbinary(max))

Anything else gets error 102; an unknown table error 208; a wrong login
error 18456. Every request is appended to the log file as one JSON line.

Run: tds_peer.py --fixture F.json [--fixture G.json] --user U --password P
     [--database D] [--snapshot on|off] [--log FILE]
It listens on a free port of 127.0.0.1, prints "PORT <n>" on standard output
and runs until its standard input closes.

tds_peer.py --fixture F.json --dump FILE writes, instead, every value of the
fixture as a client receives it, one line each:
  table TAB ID TAB column TAB value
with the value "null", "int:<n>", "float:<shortest repr>", "date:<YYYY-MM-DD
HH:MM:SS[.mmm]>" (a date alone "date:<YYYY-MM-DD>"), "text:<UTF-8 in hex>" or
"bytes:<hex>".
"""

import argparse
import json
import os
import re
import socketserver
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tds50  # noqa: E402
import tds_wire as w  # noqa: E402
from tds_statements import HANDLERS, SqlError, loggable, parse_definitions, split_statements  # noqa: E402


class Table:
    def __init__(self, name, columns, rows):
        self.name = name
        self.columns = columns  # [(name, sql type)]
        self.rows = rows

    def index(self, column):
        for i, (name, _) in enumerate(self.columns):
            if name.lower() == column.lower():
                return i
        raise SqlError(207, "Invalid column name '%s'." % column)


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
                self.tables[t["name"].lower()] = Table(t["name"], [tuple(c) for c in t["columns"]], rows)

    def create_table(self, name, columns):
        with self.lock:
            if name.lower() in self.tables:
                raise SqlError(2714, "There is already an object named '%s' in the database." % name)
            self.tables[name.lower()] = Table(name, columns, [])

    def drop_table(self, name):
        """False when there is no such table."""
        with self.lock:
            return self.tables.pop(name.lower(), None) is not None

    def table(self, name):
        table = self.tables.get(name.lower())
        if table is None:
            raise SqlError(208, "Invalid object name '%s'." % name)
        return table


class PacketWriter:
    """Collects a reply and sends it in packets of the negotiated size."""

    def __init__(self, sock, size):
        self.sock, self.size, self.buffer, self.number = sock, size, bytearray(), 1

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
        self.sock.sendall(header + chunk)




class Session:
    def __init__(self, peer, sock):
        self.peer, self.sock = peer, sock
        self.version = w.TDS74
        self.database = peer.db.name
        self.textsize = 4096
        self.isolation = 2
        self.trancount = 0
        self.writer = PacketWriter(sock, 4096)
        self.call_flags = (0, 0xFD)

    # ------------------------------------------------------------ transport
    def read_message(self):
        payload, kind = bytearray(), None
        while True:
            header = self.recv(8)
            if header is None:
                return None, None
            ptype, status, length = struct.unpack(">BBH", header[:4])
            kind = ptype if kind is None else kind
            payload += self.recv(length - 8) or b""
            if status & 0x01:
                return kind, bytes(payload)

    def recv(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return bytes(data)

    def run(self):
        while True:
            kind, data = self.read_message()
            if kind is None:
                return
            if kind == w.PT_PRELOGIN:
                self.prelogin()
            elif kind == w.PT_LOGIN7:
                if not self.login(data):
                    return
            elif kind == w.PT_LOGIN50:
                if not self.login50(data):
                    return
            elif kind == w.PT_NORMAL:
                if not self.tokens50(data):
                    return
            elif kind == w.PT_SQL_BATCH:
                self.batch(data)
            elif kind == w.PT_RPC:
                self.rpc(data)
            elif kind == w.PT_ATTENTION:
                self.writer.write(w.done(w.DONE_ATTN, 0, self.version))
                self.writer.finish()
            else:
                self.peer.log({"kind": "unknown packet", "type": kind})
                return

    # ------------------------------------------------------------ login
    def prelogin(self):
        options = [(0x00, bytes([16, 0, 0x10, 0x00, 0, 0])), (0x01, b"\x02"), (0x02, b"\x00"), (0x04, b"\x00")]
        head_size = 5 * len(options) + 1
        head, body = bytearray(), bytearray()
        for token, value in options:
            head += struct.pack(">BHH", token, head_size + len(body), len(value))
            body += value
        self.writer.write(bytes(head) + b"\xff" + bytes(body))
        self.writer.finish()

    def login(self, data):
        self.version = struct.unpack_from("<I", data, 4)[0]
        if self.version > w.TDS74 or self.version < w.TDS70:
            self.version = w.TDS74
        packet_size = struct.unpack_from("<I", data, 8)[0]
        user = w.login7_field(data, 40).decode("utf-16-le")
        password = w.decode_password(w.login7_field(data, 44))
        database = w.login7_field(data, 68).decode("utf-16-le")
        self.peer.log({"kind": "login", "user": user, "database": database, "version": "%08x" % self.version,
                       "packet_size": packet_size})
        if user != self.peer.user or password != self.peer.password:
            self.writer.write(w.message(18456, "Login failed for user '%s'." % user, 14, 1, self.version))
            self.writer.write(w.done(w.DONE_ERROR, 0, self.version))
            self.writer.finish()
            return False
        if database and database.lower() != self.peer.db.name.lower():
            text = 'Cannot open database "%s" requested by the login. The login failed.' % database
            self.writer.write(w.message(4060, text, 11, 1, self.version))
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
        out += w.loginack(self.version)
        out += w.envchange(4, str(self.writer.size), "4096")
        out += w.done(w.DONE_FINAL, 0, self.version)
        self.writer.write(out)
        self.writer.finish()
        return True

    def login50(self, data):
        self.version = tds50.TDS50
        user, password = tds50.login_fields(data)
        capability = data[data.index(b"\xe2", 512):] if len(data) > 512 and b"\xe2" in data[512:] else b""
        self.peer.log({"kind": "login", "user": user, "database": "", "version": "%08x" % self.version})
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
            if reader.pos < len(data):
                wide = reader.unpack("<B") == 0x20
                formats = tds50.read_param_formats(reader, wide)
                reader.unpack("<B")  # PARAMS
                for name, code in formats:
                    type_name, value = tds50.read_param_value(reader, code)
                    params.append((name, type_name, value))
            self.run_rpc(proc, params)
            return True
        if token == 0x71:  # LOGOUT
            self.writer.write(w.done(w.DONE_FINAL, 0, self.version))
            self.writer.finish()
            return False
        self.peer.log({"kind": "unknown token", "token": token})
        return False

    # ------------------------------------------------------------ requests
    def batch(self, data):
        reader = w.Reader(data)
        reader.skip_all_headers(self.version)
        self.run_batch(data[reader.pos:].decode("utf-16-le"))

    def run_batch(self, sql):
        self.peer.log({"kind": "batch", "sql": sql})
        statements = split_statements(sql) or [""]
        for i, statement in enumerate(statements):
            more = w.DONE_MORE if i < len(statements) - 1 else 0
            if not self.execute(statement, {}, more, 0xFD):
                break
        self.writer.finish()

    def rpc(self, data):
        reader = w.Reader(data)
        reader.skip_all_headers(self.version)
        first = reader.unpack("<H")
        if first == 0xFFFF:
            proc = {10: "sp_executesql"}.get(reader.unpack("<H"), "?")
        else:
            proc = reader.take(2 * first).decode("utf-16-le")
        reader.unpack("<H")
        params = []
        while reader.pos < len(data):
            name = reader.take(2 * reader.unpack("<B")).decode("utf-16-le")
            reader.unpack("<B")
            type_name, value = reader.type_info_and_value(self.version)
            params.append((name, type_name, value))
        self.run_rpc(proc, params)

    def run_rpc(self, proc, params):
        self.peer.log({"kind": "rpc", "proc": proc,
                       "params": [{"name": n, "type": t, "value": loggable(v)} for n, t, v in params]})
        try:
            if proc.lower() != "sp_executesql":
                raise SqlError(2812, "Could not find stored procedure '%s'." % proc)
            statement_types = ("varchar", "text") if self.sybase else ("nvarchar", "nchar", "ntext")
            if not params or params[0][1] not in statement_types:
                raise SqlError(214, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.")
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
        ok = self.execute(sql, values, w.DONE_MORE, 0xFF)
        self.writer.write(w.returnstatus(0 if ok else 1))
        self.writer.write(w.done(0 if ok else w.DONE_ERROR, 0, self.version, token=0xFE))
        self.writer.finish()

    def error(self, e):
        return self.message(e.number, e.text, e.severity, e.state)

    # ------------------------------------------------------------ per version
    @property
    def sybase(self):
        return self.version == tds50.TDS50

    def column(self, name, sql_type, table="t", identity=False):
        if self.sybase:
            return tds50.Column(name, sql_type, table)
        return w.Column(name, sql_type, self.version, table, identity)

    def message(self, number, text, severity, state=1, info=False):
        if self.sybase:
            return tds50.message(number, text, severity, state, info)
        return w.message(number, text, severity, state, self.version, info=info)

    def envchange(self, kind, new, old):
        return (tds50 if self.sybase else w).envchange(kind, new, old)

    def execute(self, sql, params, more, done_token):
        """Writes the reply of one statement; False after an error."""
        self.call_flags = (more, done_token)
        try:
            for chunk in self.dispatch(" ".join(sql.split()), params):
                self.writer.write(chunk)
            return True
        except (SqlError, ValueError, KeyError, TypeError) as e:
            if not isinstance(e, SqlError):
                e = SqlError(50000, "test peer cannot answer: %r" % e)
            self.writer.write(self.error(e))
            self.writer.write(w.done(w.DONE_ERROR | more, 0, self.version, token=done_token))
            return False

    def dispatch(self, sql, params):
        for pattern, handler in HANDLERS:
            match = re.fullmatch(pattern, sql, re.IGNORECASE)
            if match:
                return handler(self, match, params)
        raise SqlError(102, "Incorrect syntax near '%s'." % (sql.split()[-1] if sql.split() else ""), 15)


class Peer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.db = Database(args.database, args.fixture)
        self.user, self.password = args.user, args.password
        self.snapshot = args.snapshot == "on"
        self.log_path = args.log
        self.log_lock = threading.Lock()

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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixture", action="append", default=[])
    parser.add_argument("--user", default="sa")
    parser.add_argument("--password", default="")
    parser.add_argument("--database", default="brixa")
    parser.add_argument("--snapshot", choices=("on", "off"), default="on")
    parser.add_argument("--log", default="")
    parser.add_argument("--dump", default="")
    args = parser.parse_args()
    if args.dump:
        dump(Database(args.database, args.fixture), args.dump)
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


if __name__ == "__main__":
    main()
