"""The statements the test peer answers (see tds_peer.py for the list).

Each handler gets the session, the regular expression's match and the RPC
parameters ({lower-case name: (type name, value)}) and returns the reply's
tokens; the last one is the statement's DONE, written with the flags the
caller set in session.call_flags.
"""

import re
import struct

import tds50
import tds_wire as w

IDENT = r"[\[\"]?(\w+)[\]\"]?"


class SqlError(Exception):
    def __init__(self, number, text, severity=16, state=1):
        super().__init__(text)
        self.number, self.text, self.severity, self.state = number, text, severity, state


def split_statements(sql):
    return [s.strip() for s in sql.split(";") if s.strip()]


def parse_definitions(text):
    declared = {}
    for part in (text or "").split(","):
        part = part.strip()
        if part.startswith("@"):
            name, _, type_name = part.partition(" ")
            declared[name[1:].lower()] = type_name.strip()
    return declared


def loggable(value):
    if isinstance(value, (bytes, bytearray)):
        return {"hex": bytes(value).hex()}
    if hasattr(value, "isoformat"):
        return value.isoformat(sep=" ")
    return value


def param_value(params, name):
    key = name.lstrip("@").lower()
    if key not in params:
        raise SqlError(137, 'Must declare the scalar variable "@%s".' % name.lstrip("@"))
    return params[key][1]


# Each handler returns an iterable of reply chunks; the last one is the
# statement's DONE token, written with the flags the caller set.
def finish(session, count=None):
    more, token = session.call_flags
    status = (w.DONE_COUNT if count is not None else 0) | more
    return w.done(status, count or 0, session.version, token=token)


def result(session, columns, rows):
    """COLMETADATA, then ROW or NBCROW per row (rows may be a generator)."""
    if session.sybase:
        yield tds50.rowfmt(columns)
    else:
        yield struct.pack("<BH", 0x81, len(columns)) + b"".join(c.metadata() for c in columns)
    count = 0
    nbc = w.version_at_least(session.version, w.TDS73)
    for row in rows:
        count += 1
        if nbc and any(v is None for v in row):
            bitmap = bytearray((len(columns) + 7) // 8)
            for i, v in enumerate(row):
                if v is None:
                    bitmap[i // 8] |= 1 << (i % 8)
            yield b"\xd2" + bytes(bitmap) + b"".join(c.encode(v, session.textsize) for c, v in zip(columns, row) if v is not None)
        else:
            yield b"\xd1" + b"".join(c.encode(v, session.textsize) for c, v in zip(columns, row))
    yield finish(session, count)


def check_snapshot(session):
    if session.trancount > 0 and session.isolation == 5 and not session.peer.snapshot:
        raise SqlError(3952, "Snapshot isolation transaction failed accessing database '%s' because snapshot "
                       "isolation is not allowed in this database. Use ALTER DATABASE to allow snapshot isolation."
                       % session.database)


def h_use(session, match, params):
    name = match.group(1)
    if name.lower() != session.peer.db.name.lower():
        raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered correctly." % name)
    old, session.database = session.database, session.peer.db.name
    yield session.envchange(1, session.database, old)
    yield session.message(5701, "Changed database context to '%s'." % session.database, 0, 1, info=True)
    yield finish(session)


def h_set(session, match, params):
    words = match.group(1).split()
    if words[0].lower() == "textsize":
        size = int(words[1])
        session.textsize = 4096 if size <= 0 else size
    elif [x.lower() for x in words[:3]] == ["transaction", "isolation", "level"]:
        level = " ".join(words[3:]).lower()
        levels = {"read uncommitted": 1, "read committed": 2, "repeatable read": 3, "serializable": 4, "snapshot": 5}
        if level not in levels:
            raise SqlError(102, "Incorrect syntax near '%s'." % words[-1], 15)
        session.isolation = levels[level]
    yield finish(session)


def h_transaction(session, match, params):
    verb = match.group(1).lower()
    if verb == "begin":
        session.trancount += 1
    elif session.trancount == 0:
        raise SqlError(3902, "The %s TRANSACTION request has no corresponding BEGIN TRANSACTION." % verb.upper())
    else:
        session.trancount = 0 if verb == "rollback" else session.trancount - 1
    yield finish(session)


def h_select_table(session, match, params):
    """SELECT * or a list of columns, an optional WHERE col = value, an optional ORDER BY col."""
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(2))
        rows = list(table.rows)
        if match.group(3):
            column = table.index(match.group(3))
            wanted = match.group(4)
            wanted = param_value(params, wanted) if wanted.startswith("@") else int(wanted)
            rows = [r for r in rows if r[column] is not None and r[column] == wanted]
        if match.group(5):
            column = table.index(match.group(5))
            # NULLs first, as SQL Server sorts them.
            rows.sort(key=lambda r: (r[column] is not None, r[column] if r[column] is not None else 0))
        if match.group(1) == "*":
            wanted_columns = list(range(len(table.columns)))
        else:
            wanted_columns = [table.index(n.strip().strip("[]\"")) for n in match.group(1).split(",")]
    columns = [session.column(table.columns[i][0], table.columns[i][1], table.name,
                              table.columns[i][0].lower() == "id") for i in wanted_columns]
    return result(session, columns, ([r[i] for i in wanted_columns] for r in rows))


def split_definitions(text):
    """Column definitions separated by commas outside brackets."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += {"(": 1, ")": -1}.get(c, 0)
        current += c
    return [p.strip() for p in parts + [current] if p.strip()]


def h_create_table(session, match, params):
    """CREATE TABLE t (name type, ...): the type is the word after the name with its size."""
    columns = []
    for definition in split_definitions(match.group(2)):
        found = re.match(r"[\[\"]?(\w+)[\]\"]?\s+(\w+(?:\s*\([^)]*\))?)", definition)
        if not found:
            raise SqlError(102, "Incorrect syntax near '%s'." % definition, 15)
        columns.append((found.group(1), found.group(2).replace(" ", "").lower()))
    for _, sql_type in columns:
        try:
            session.column("x", sql_type).metadata()
        except (ValueError, KeyError):
            raise SqlError(2715, "Column, parameter, or variable #1: Cannot find data type %s." % sql_type)
    session.peer.db.create_table(match.group(1), columns)
    yield finish(session)


def h_drop_table(session, match, params):
    if not session.peer.db.drop_table(match.group(2)) and not match.group(1):
        raise SqlError(3701, "Cannot drop the table '%s', because it does not exist." % match.group(2))
    yield finish(session)


def h_information_schema(session, match, params):
    check_snapshot(session)
    wanted = param_value(params, match.group(1))
    db = session.peer.db
    columns = [session.column(n, t, "TABLES") for n, t in
               (("TABLE_CATALOG", "nvarchar(128)"), ("TABLE_SCHEMA", "nvarchar(128)"),
                ("TABLE_NAME", "nvarchar(128)"), ("TABLE_TYPE", "varchar(10)"))]
    rows = [[db.name, "dbo", t.name, "BASE TABLE"] for t in db.tables.values()
            if wanted is not None and t.name.lower() == str(wanted).lower()]
    return result(session, columns, rows)


def h_insert(session, match, params):
    check_snapshot(session)
    names = [n.strip().strip("[]\"") for n in match.group(2).split(",")]
    values = [v.strip() for v in match.group(3).split(",")]
    if len(names) != len(values):
        raise SqlError(109, "There are more columns in the INSERT statement than values specified in the VALUES clause.")
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        row = [None] * len(table.columns)
        for name, value in zip(names, values):
            if re.fullmatch(r"-?\d+", value):
                value = int(value)
            elif value.startswith("@"):
                value = param_value(params, value)
            else:
                raise SqlError(102, "the test peer takes only bound parameters and integers in VALUES, not '%s'"
                               % value, 15)
            row[table.index(name)] = stored(table, name, value)
        id_column = next((i for i, (n, _) in enumerate(table.columns) if n.lower() == "id"), None)
        if id_column is not None and row[id_column] is None:
            row[id_column] = 1 + max([r[id_column] or 0 for r in table.rows] or [0])
        table.rows.append(row)
    yield finish(session, 1)


def h_update(session, match, params):
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        assignments = []
        for part in match.group(2).split(","):
            name, _, value = part.partition("=")
            name, value = name.strip().strip("[]\""), value.strip()
            if not value.startswith("@"):
                raise SqlError(102, "the test peer takes only bound parameters in SET, not '%s'" % value, 15)
            assignments.append((table.index(name), stored(table, name, param_value(params, value))))
        key_column = table.index(match.group(3))
        key = match.group(4)
        key = param_value(params, key) if key.startswith("@") else int(key)
        count = 0
        for row in table.rows:
            if row[key_column] == key:
                count += 1
                for index, value in assignments:
                    row[index] = value
    yield finish(session, count)


def stored(table, column, value):
    """A parameter value as the column keeps it (the server's implicit conversion)."""
    sql_type = dict((n.lower(), t) for n, t in table.columns)[column.lower()].lower()
    if value is None:
        return None
    try:
        if sql_type in ("int", "smallint", "tinyint", "bigint", "bit"):
            return int(value)
        if sql_type in ("float", "real"):
            return float(value)
        if sql_type.startswith(("datetime", "date")):
            return w.parse_datetime(value).isoformat(sep=" ")
    except (TypeError, ValueError):
        raise SqlError(245, "Conversion failed when converting the value '%s' to data type %s." % (value, sql_type))
    return value


def h_scalar(name, sql_type, value_of):
    def handler(session, match, params):
        return result(session, [session.column(name, sql_type)], [[value_of(session)]])
    return handler


def h_echo(session, match, params):
    names = [n.strip() for n in match.group(1).split(",")]
    columns, row = [], []
    for name in names:
        type_name, value = params.get(name.lstrip("@").lower(), (None, None))
        if type_name is None:
            param_value(params, name)
        if type_name in ("varchar", "nvarchar", "varbinary", "char", "nchar", "binary"):
            type_name = {"char": "varchar", "nchar": "nvarchar", "binary": "varbinary"}.get(type_name, type_name) + "(max)"
        columns.append(session.column(name.lstrip("@"), type_name))
        row.append(value)
    return result(session, columns, [row])


def h_generate_rows(session, match, params):
    count, size = int(match.group(1)), int(match.group(2))
    columns = [session.column("n", "int"), session.column("payload", "varchar(%d)" % size)]
    return result(session, columns, ([n, chr(65 + n % 26) * size] for n in range(1, count + 1)))


def h_large_values(session, match, params):
    n = int(match.group(1))
    text = "".join(chr(0x41 + i % 26) if i % 100 else "\U0001F600" for i in range(n))
    latin = "".join(chr(0x41 + i % 26) if i % 50 else "\u00e4" for i in range(n))
    data = bytes(i % 251 for i in range(n))
    columns = [("nt", "ntext", text), ("nm", "nvarchar(max)", text), ("tx", "text", latin), ("im", "image", data),
               ("vb", "varbinary(max)", data)]
    return result(session, [session.column(c, t) for c, t, _ in columns], [[v for _, _, v in columns]])


HANDLERS = [
    (r"use " + IDENT, h_use),
    (r"set (.+)", h_set),
    (r"(begin|commit|rollback)(?: tran(?:saction)?)?", h_transaction),
    (r"select \* from information_schema\.tables where table_name = (@\w+)", h_information_schema),
    (r"select snapshot_isolation_state from sys\.databases where name = db_name\(\)",
     h_scalar("snapshot_isolation_state", "tinyint", lambda s: 1 if s.peer.snapshot else 0)),
    (r"select transaction_isolation_level from sys\.dm_exec_sessions where session_id = @@spid",
     h_scalar("transaction_isolation_level", "smallint", lambda s: s.isolation)),
    (r"select @@trancount", h_scalar("trancount", "int", lambda s: s.trancount)),
    (r"select @@spid", h_scalar("spid", "smallint", lambda s: 51)),
    (r"select \* from generate_rows\((\d+), ?(\d+)\)", h_generate_rows),
    (r"select \* from large_values\((\d+)\)", h_large_values),
    (r"select ((?:@\w+)(?: ?, ?@\w+)*)", h_echo),
    (r"select (\*|[\w\[\]\", ]+?) from " + IDENT + r"(?: where " + IDENT + r" ?= ?(@\w+|-?\d+))?"
     r"(?: order by " + IDENT + r")?", h_select_table),
    (r"create table " + IDENT + r" ?\((.*)\)", h_create_table),
    (r"drop table (if exists )?" + IDENT, h_drop_table),
    (r"insert into " + IDENT + r" ?\(([^)]*)\) values ?\(([^)]*)\)", h_insert),
    (r"update " + IDENT + r" set (.+?) where " + IDENT + r" ?= ?(@\w+|-?\d+)", h_update),
]
