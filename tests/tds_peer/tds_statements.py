"""The statements the test peer answers (see tds_peer.py for the list).

Each handler gets the session, the regular expression's match and the RPC
parameters ({lower-case name: (type name, value)}) and returns the reply's
tokens; the last one is the statement's DONE, written with the flags the
caller set in session.call_flags. Writes are as strict as SQL Server's:
values are converted to the column's type, and a value the column cannot
hold is refused with SQL Server's error number and text.
"""

import datetime
import decimal
import re
import struct

import tds50
import tds_wire as w
from tds_conditions import IDENT, VALUE, literal_value, param_type, param_value, rows_where
from tds_errors import SqlError

LITERAL = r"(?:N?'(?:[^']|'')*'|-?\d+(?:\.\d+)?)"


def parse_definitions(text):
    """{lower-case name: type} of sp_executesql's parameter definitions."""
    return {m.group(1).lower(): m.group(2) for m in re.finditer(r"@(\w+)\s+(\w+(?:\s*\([^)]*\))?)", text or "")}


def loggable(value):
    if isinstance(value, (bytes, bytearray)):
        return {"hex": bytes(value).hex()}
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, decimal.Decimal):
        return str(value)
    return value


# Each handler returns an iterable of reply chunks; the last one is the
# statement's DONE token, written with the flags the caller set.
def finish(session, count=None):
    more, token = session.call_flags
    status = (w.DONE_COUNT if count is not None and not session.nocount else 0) | more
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
                       % session.database, aborts_batch=True)


def h_use(session, match, params):
    name = match.group(1)
    if name.lower() != session.peer.db.name.lower():
        raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered correctly." % name,
                       aborts_batch=True)
    old, session.database = session.database, session.peer.db.name
    yield session.envchange(1, session.database, old)
    yield session.message(5701, "Changed database context to '%s'." % session.database, 0, 1, info=True)
    yield finish(session)


ISOLATION_LEVELS = {"read uncommitted": 1, "read committed": 2, "repeatable read": 3, "serializable": 4,
                    "snapshot": 5}


def h_set_textsize(session, match, params):
    size = int(match.group(1))
    session.textsize = 4096 if size <= 0 else size
    yield finish(session)


def h_set_isolation(session, match, params):
    session.isolation = ISOLATION_LEVELS[" ".join(match.group(1).lower().split())]
    yield finish(session)


def h_set_option(session, match, params):
    """SET options the peer accepts; it applies XACT_ABORT, NOCOUNT (no row
    count in DONE) and LANGUAGE (its ENVCHANGE and message), and has nothing
    that the others would change."""
    words = match.group(0).lower().replace(",", " ").split()
    if words[-1] in ("on", "off"):
        for name in words[1:-1]:
            if name in ("xact_abort", "nocount"):
                setattr(session, name, words[-1] == "on")
    elif words[1] == "language":
        name = match.group(0).split(None, 2)[2].strip("'[]\"")
        name = LANGUAGES.get(name.lower())
        if name is None:
            # Not SQL Server's error: the peer knows only these languages.
            raise SqlError(50000, "the test peer knows no language '%s'" % match.group(0).split(None, 2)[2],
                           aborts_batch=True)
        old, session.language = getattr(session, "language", "us_english"), name
        yield session.envchange(2, name, old)
        yield session.message(5703, "Changed language setting to %s." % name, 0, 1, info=True)
    yield finish(session)


LANGUAGES = {"us_english": "us_english", "english": "us_english", "british": "British", "deutsch": "Deutsch",
             "german": "Deutsch", "français": "Français", "french": "Français", "italiano": "Italiano",
             "italian": "Italiano", "español": "Español", "spanish": "Español"}

# SET options with ON or OFF, one or several separated by commas.
ON_OFF_OPTIONS = (r"nocount|xact_abort|arithabort|arithignore|ansi_nulls|ansi_warnings|ansi_padding|ansi_defaults|"
                  r"ansi_null_dflt_on|ansi_null_dflt_off|quoted_identifier|concat_null_yields_null|"
                  r"implicit_transactions|numeric_roundabort|cursor_close_on_commit|fmtonly|noexec|"
                  r"parseonly|forceplan|no_browsetable|showplan_text|showplan_all|showplan_xml|"
                  r"statistics (?:io|time|profile|xml)")
SET_OPTIONS = (r"set (?:(?:" + ON_OFF_OPTIONS + r")(?: ?, ?(?:" + ON_OFF_OPTIONS + r"))* (?:on|off)"
               r"|datefirst [1-7]|dateformat (?:mdy|dmy|ymd|ydm|myd|dym)|language (?:\w+|'\w+'|N'\w+'|\[\w+\])"
               r"|lock_timeout -?\d+|deadlock_priority (?:low|normal|high|-?\d+)|rowcount 0"
               r"|query_governor_cost_limit \d+)")


def h_transaction(session, match, params):
    """BEGIN, COMMIT and ROLLBACK. From TDS 7.2 on the outermost BEGIN hands
    out a transaction descriptor (ENVCHANGE 8) that every later request must
    carry in its ALL_HEADERS until COMMIT (9) or ROLLBACK (10) ends it."""
    verb = match.group(1).lower()
    descriptors = w.version_at_least(session.version, w.TDS72) and not session.sybase
    if verb == "begin":
        session.trancount += 1
        if session.trancount == 1 and descriptors:
            session.descriptor = session.peer.next_descriptor()
            yield w.envchange(8, session.descriptor, b"")
    elif session.trancount == 0:
        number = 3902 if verb == "commit" else 3903
        raise SqlError(number, "The %s TRANSACTION request has no corresponding BEGIN TRANSACTION." % verb.upper())
    elif verb == "rollback":
        yield from rollback(session)
    else:
        session.trancount -= 1
        if session.trancount == 0:
            session.undo = []
            session.savepoints = []
            if session.descriptor is not None:
                yield w.envchange(9, b"", session.descriptor)
                session.descriptor = None
    yield finish(session)


def h_savepoint(session, match, params):
    """SAVE TRANSACTION name sets a savepoint; ROLLBACK TRANSACTION name undoes
    the writes since the newest savepoint of that name (names compared with
    their case), which stays, and leaves the transaction open."""
    verb, name = match.group(1).lower(), match.group(2)
    if session.trancount == 0:
        if verb == "save":
            raise SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.")
        raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")
    if verb == "save":
        session.savepoints.append((name, len(session.undo)))
    else:
        marks = [k for k, (saved, _) in enumerate(session.savepoints) if saved == name]
        if not marks:
            raise SqlError(6401, "Cannot roll back %s. No transaction or savepoint of that name was found." % name)
        mark = session.savepoints[marks[-1]][1]
        del session.savepoints[marks[-1] + 1:]
        with session.peer.db.lock:
            while len(session.undo) > mark:
                session.undo.pop()()
    yield finish(session)


def rollback(session):
    """Undoes the open transaction's writes and ends it (ENVCHANGE 10 from TDS 7.2 on)."""
    with session.peer.db.lock:
        while session.undo:
            session.undo.pop()()
    session.savepoints = []
    session.trancount = 0
    if session.descriptor is not None:
        yield w.envchange(10, b"", session.descriptor)
        session.descriptor = None


def remember(session, undo):
    """Keeps how to undo a write of an open transaction (autocommitted writes stay)."""
    if session.trancount > 0:
        session.undo.append(undo)


def h_select_table(session, match, params):
    """SELECT * or a list of columns, an optional WHERE condition (tds_conditions.py), an optional ORDER BY col."""
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(2))
        rows = rows_where(table, match.group(3), params)
        if match.group(4):
            column = table.index(match.group(4))
            # NULLs first, as SQL Server sorts them.
            rows.sort(key=lambda r: (r[column] is not None, r[column] if r[column] is not None else 0))
        if match.group(1) == "*":
            chosen = list(range(len(table.columns)))
        else:
            chosen = [table.index(n.strip().strip("[]\"")) for n in match.group(1).split(",")]
    columns = [session.column(table.columns[i][0], table.columns[i][1], table.name, i == table.identity)
               for i in chosen]
    return result(session, columns, ([r[i] for i in chosen] for r in rows))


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
    """INSERT of one row or of a VALUES list of up to 1000 rows: a statement,
    all of its rows stored or none."""
    check_snapshot(session)
    names = [n.strip().strip("[]\"") for n in match.group(2).split(",")]
    tuples = [t.group(1) for t in re.finditer(r"\(((?:[^()']|'(?:[^']|'')*')*)\)", match.group(3))]
    if len(tuples) > 1000:
        raise SqlError(10738, "The number of row value expressions in the INSERT statement exceeds the maximum "
                       "allowed number of 1000 row values.", 15, aborts_batch=True)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        indexes = [table.index(name) for name in names]
        explicit = session.identity_insert == table.name.lower()
        if table.identity in indexes and not explicit:
            raise SqlError(544, "Cannot insert explicit value for identity column in table '%s' when "
                           "IDENTITY_INSERT is set to OFF." % table.name, aborts_batch=True)
        if table.identity is not None and table.identity not in indexes and explicit:
            raise SqlError(545, "Explicit value must be specified for identity column in table '%s' either when "
                           "IDENTITY_INSERT is set to ON or when a replication user is inserting into a NOT FOR "
                           "REPLICATION identity column." % table.name, aborts_batch=True)
        rows = []
        for values in tuples:
            values = [v.group(1) for v in re.finditer(r"\s*(" + VALUE + r")\s*(?:,|$)", values, re.IGNORECASE)]
            if len(names) != len(values):
                raise SqlError(109, "There are more columns in the INSERT statement than values specified in the "
                               "VALUES clause.", 15, aborts_batch=True)
            row = list(table.defaults)
            if not explicit and table.identity is not None:
                row[table.identity] = table.next_number(len(rows))
            for index, value in zip(indexes, values):
                if value.startswith("@"):
                    source, value = param_type(params, value), param_value(params, value)
                else:
                    source, value = literal_value(value)
                row[index] = stored(session, table, index, source, value)
            check_not_null(session, table, row, "INSERT")
            duplicate = table.duplicate(row, table.rows + rows)
            if duplicate:
                raise duplicate
            rows.append(row)
        for row in rows:
            if table.identity is not None:
                table.moved_past(row[table.identity])
            table.rows.append(row)
            remember(session, lambda row=row: table.rows.pop(next(i for i, r in enumerate(table.rows) if r is row)))
    yield finish(session, len(rows))


def h_identity_insert(session, match, params):
    db = session.peer.db
    table = db.table(match.group(1))
    if table.identity is None:
        raise SqlError(8106, "Table '%s' does not have the identity property. Cannot perform SET operation."
                       % table.name, aborts_batch=True)
    if match.group(2).lower() == "on":
        if session.identity_insert not in (None, table.name.lower()):
            raise SqlError(8107, "IDENTITY_INSERT is already ON for table '%s.dbo.%s'. Cannot perform SET "
                           "operation for table '%s'." % (session.database, session.identity_insert, table.name),
                           aborts_batch=True)
        session.identity_insert = table.name.lower()
    elif session.identity_insert == table.name.lower():
        session.identity_insert = None
    yield finish(session)


def h_create_table(session, match, params):
    """CREATE TABLE with columns "name type [options]": options as the
    fixtures spell them (NOT NULL, DEFAULT, IDENTITY; PRIMARY KEY is NOT NULL)."""
    columns, depth, part, key = [], 0, "", None
    for c in match.group(2) + ",":
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth < 0:
            raise SqlError(102, "Incorrect syntax near ')'.", 15, aborts_batch=True)
        if c == "," and depth == 0:
            constraint = re.fullmatch(r"\s*(?:constraint " + IDENT + r" )?primary key(?: (?:clustered|nonclustered))? ?"
                                      r"\(([^)]*)\)\s*", part, re.IGNORECASE)
            if constraint:
                key = ([n.strip().strip("[]\"").split()[0] for n in constraint.group(2).split(",")],
                       constraint.group(1))
                part = ""
                continue
            m = re.fullmatch(r"\s*" + IDENT + r"\s+(\w+(?:\s*\([^)]*\))?)\s*(.*)", part, re.DOTALL)
            if not m:
                raise SqlError(102, "Incorrect syntax near '%s'." % part.strip(), 15, aborts_batch=True)
            options = m.group(3)
            if "primary key" in options.lower():
                options += " NOT NULL"
            columns.append([m.group(1), m.group(2).replace(" ", ""), options])
            part = ""
        else:
            part += c
    db = session.peer.db
    with db.lock:
        if match.group(1).lower() in db.tables:
            raise SqlError(2714, "There is already an object named '%s' in the database." % match.group(1),
                           aborts_batch=True)
        db.tables[match.group(1).lower()] = session.peer.make_table(match.group(1), columns, [], implicit_identity=False,
                                                                    key=key)
        remember(session, lambda: db.tables.pop(match.group(1).lower(), None))
    yield finish(session)


def h_drop_table(session, match, params):
    db = session.peer.db
    with db.lock:
        dropped = db.tables.pop(match.group(1).lower(), None)
        if dropped is not None:
            remember(session, lambda: db.tables.__setitem__(match.group(1).lower(), dropped))
    yield finish(session)


def h_update(session, match, params):
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        assignments = []
        for part in match.group(2).split(","):
            name, _, value = part.partition("=")
            name, value = name.strip().strip("[]\""), value.strip()
            index = table.index(name)
            if index == table.identity:
                raise SqlError(8102, "Cannot update identity column '%s'." % table.columns[index][0],
                               aborts_batch=True)
            source, given = (param_type(params, value), param_value(params, value)) if value.startswith("@") \
                else literal_value(value)
            assignments.append((index, stored(session, table, index, source, given)))
        key_column = table.index(match.group(3))
        key = match.group(4)
        key = param_value(params, key) if key.startswith("@") else int(key)
        matching = [row for row in table.rows if row[key_column] == key]
        changed_rows = []
        for row in matching:
            changed = list(row)
            for index, value in assignments:
                changed[index] = value
            check_not_null(session, table, changed, "UPDATE")
            changed_rows.append(changed)
        others = [row for row in table.rows if all(row is not m for m in matching)] + changed_rows
        for changed in changed_rows:
            duplicate = table.duplicate(changed, others)
            if duplicate:
                raise duplicate
        for row, changed in zip(matching, changed_rows):
            before = list(row)
            row[:] = changed
            remember(session, lambda row=row, before=before: row.__setitem__(slice(None), before))
    yield finish(session, len(matching))


INT_RANGES = {"tinyint": (0, 255), "smallint": (-2 ** 15, 2 ** 15 - 1), "int": (-2 ** 31, 2 ** 31 - 1),
              "bigint": (-2 ** 63, 2 ** 63 - 1)}


def check_not_null(session, table, row, verb):
    for index, value in enumerate(row):
        if value is None and not table.nullable[index]:
            raise SqlError(515, "Cannot insert the value NULL into column '%s', table '%s.dbo.%s'; column does not "
                           "allow nulls. %s fails." % (table.columns[index][0], session.database, table.name, verb),
                           state=2)


def stored(session, table, index, source, value):
    """A parameter value of type `source` as column `index` keeps it, with
    SQL Server's implicit conversion and its errors."""
    column, sql_type = table.columns[index]
    kind = sql_type.lower().replace(" ", "")
    base, _, arg = kind.partition("(")
    arg = arg.rstrip(")")
    source = source.partition("(")[0]
    if value is None:
        return None
    if base in INT_RANGES or base == "bit":
        number = to_number(value, source, base)
        if base == "bit":
            return 1 if number else 0
        low, high = INT_RANGES[base]
        number = int(number)  # toward zero, as SQL Server converts float and decimal
        if not low <= number <= high:
            if isinstance(value, str):
                raise SqlError(248, "The conversion of the %s value '%s' overflowed an %s column." % (source, value, base),
                               rolls_back=True)
            origin = {"float": "float", "real": "real", "decimal": "numeric", "numeric": "numeric"}.get(source, "expression")
            raise SqlError(8115, "Arithmetic overflow error converting %s to data type %s." % (origin, base), state=2)
        return number
    if base in ("float", "real"):
        return float(to_number(value, source, base))
    if base in ("decimal", "numeric"):
        number = decimal.Decimal(to_number(value, source, base))
        precision, _, scale = arg.partition(",")
        scale = int(scale or 0)
        number = number.quantize(decimal.Decimal(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP)
        if len(number.as_tuple().digits) - scale > int(precision or 18) - scale and number != 0:
            raise SqlError(8115, "Arithmetic overflow error converting %s to data type numeric."
                           % ("expression" if source in INT_RANGES else source), state=2)
        return str(number)
    if base.startswith(("datetime", "date", "smalldatetime")):
        offset = 0
        if source in TEXT_TYPES + ("datetimeoffset",):
            value, offset = w.split_offset(value)
            if offset and base != "datetimeoffset":
                # Any other type keeps the local time and drops the offset.
                offset = 0
        try:
            moment = w.parse_datetime(value)
        except (TypeError, ValueError):
            raise SqlError(241, "Conversion failed when converting date and/or time from character string.",
                           rolls_back=True)
        if base == "datetime" and moment.year < 1753:
            raise SqlError(242, "The conversion of a %s data type to a datetime data type resulted in an out-of-range "
                           "value." % source, state=3)
        if base == "datetime":
            if source in TEXT_TYPES and len(str(value).rpartition(":")[2].partition(".")[2].strip()) > 3:
                # datetime reads at most three digits of a second from a text.
                raise SqlError(241, "Conversion failed when converting date and/or time from character string.",
                               rolls_back=True)
            moment = to_ticks(moment)
        if base == "smalldatetime":
            moment = to_minutes(moment, source)
        if base == "datetimeoffset":
            # A value without an offset is taken as UTC (+00:00).
            return w.offset_text(w.legacy_text("datetime2", value if isinstance(value, str) else moment), offset)
        return moment.isoformat(sep=" ")
    if base in ("varbinary", "binary", "image"):
        if not isinstance(value, (bytes, bytearray)):
            raise SqlError(257, "Implicit conversion from data type %s to %s is not allowed. Use the CONVERT function "
                           "to run this query." % (source, base), state=3)
        data = bytes(value)
        limit = None if base == "image" or arg == "max" else int(arg or 1)
        if limit is not None and len(data) > limit:
            truncation(session, table, column, "0x" + data[:limit].hex().upper())
        return data + b"\x00" * (limit - len(data)) if base == "binary" else data
    if isinstance(value, (bytes, bytearray)):
        text = bytes(value).decode(w.SERVER_CODEPAGE if base in ("varchar", "char", "text") else "utf-16-le", "replace")
    else:
        text = value if isinstance(value, str) else str(value)
    limit = None if base in ("text", "ntext") or arg == "max" else int(arg or 1)
    if base in ("varchar", "char", "text"):
        # Characters outside the column's code page become "?".
        text = text.encode(w.SERVER_CODEPAGE, "replace").decode(w.SERVER_CODEPAGE)
        size = len(text.encode(w.SERVER_CODEPAGE))
    else:
        size = len(text.encode("utf-16-le", "surrogatepass")) // 2
    if limit is not None and size > limit:
        truncation(session, table, column, text[:limit])
    if base in ("char", "nchar") and limit is not None:
        text += " " * (limit - size)
    return text


TEXT_TYPES = ("varchar", "nvarchar", "char", "nchar", "text", "ntext")


def to_ticks(moment):
    """A moment as datetime keeps it: in 1/300 s, rounded half up (.xx0,
    .xx3, .xx7: 00.015 becomes 00.017, 00.345 00.347)."""
    ticks = (moment.microsecond * 300 + 500000) // 1000000
    whole = moment.replace(microsecond=0)
    return whole + datetime.timedelta(microseconds=ticks * 1000000 // 300)


def to_minutes(moment, source):
    """A moment as smalldatetime keeps it: in whole minutes, 29.998 seconds
    or less rounded down, 29.999 or more up; from 1900-01-01 to 2079-06-06
    23:59 (242 outside)."""
    milliseconds = moment.second * 1000 + (moment.microsecond + 500) // 1000
    whole = moment.replace(second=0, microsecond=0)
    if milliseconds >= 29999:
        whole += datetime.timedelta(minutes=1)
    if not datetime.datetime(1900, 1, 1) <= whole <= datetime.datetime(2079, 6, 6, 23, 59):
        raise SqlError(242, "The conversion of a %s data type to a smalldatetime data type resulted in an "
                       "out-of-range value." % source, state=3)
    return whole


def to_number(value, source, target):
    if isinstance(value, (int, float, decimal.Decimal)):
        return value
    try:
        return decimal.Decimal(str(value).strip())
    except decimal.InvalidOperation:
        if target in ("float", "real"):
            raise SqlError(8114, "Error converting data type %s to %s." % (source, target), state=5)
        raise SqlError(245, "Conversion failed when converting the %s value '%s' to data type %s."
                       % (source, value, target), rolls_back=True)


def truncation(session, table, column, cut):
    """SQL Server 2019 and later name the column and the value; earlier
    versions say only that something would be truncated."""
    if session.peer.product[0] >= 15:
        raise SqlError(2628, "String or binary data would be truncated in table '%s.dbo.%s', column '%s'. "
                       "Truncated value: '%s'." % (session.database, table.name, column, cut))
    raise SqlError(8152, "String or binary data would be truncated.", state=14)


def h_scalar(sql_type, value_of):
    """A system function: SQL Server gives such a column no name."""
    def handler(session, match, params):
        return result(session, [session.column("", sql_type)], [[value_of(session)]])
    return handler


def h_echo(session, match, params):
    names = [n.strip() for n in match.group(1).split(",")]
    columns, row = [], []
    for name in names:
        type_name, value = params.get(name.lstrip("@").lower(), (None, None))
        if type_name is None:
            param_value(params, name)
        base = type_name.partition("(")[0]
        if base in ("varchar", "nvarchar", "varbinary", "char", "nchar", "binary"):
            type_name = {"char": "varchar", "nchar": "nvarchar", "binary": "varbinary"}.get(base, base) + "(max)"
        columns.append(session.column("", type_name))
        row.append(value)
    return result(session, columns, [row])


def h_constants(session, match, params):
    """SELECT of literals, each optionally named with AS."""
    columns, row = [], []
    for item in re.finditer(r"(" + LITERAL + r")(?: as " + IDENT + r")?", match.group(1), re.IGNORECASE):
        literal, name = item.group(1), item.group(2) or ""
        if literal.endswith("'"):
            wide = literal.startswith(("N", "n"))
            text = literal[2 if wide else 1:-1].replace("''", "'")
            size = max(1, len(text))
            columns.append(session.column(name, ("nvarchar(%d)" if wide else "varchar(%d)") % size))
            row.append(text)
        elif "." in literal:
            digits = literal.lstrip("-")
            columns.append(session.column(name, "decimal(%d,%d)" % (len(digits) - 1, len(digits.partition(".")[2]))))
            row.append(literal)
        else:
            columns.append(session.column(name, "int"))
            row.append(int(literal))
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


def datalength(session, value, sql_type):
    """DATALENGTH: the bytes of a value as the server keeps it (SQL Server:
    UTF-16 for the n types, the code page's bytes for the others; Sybase:
    the bytes of its character set)."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        return len(value)
    if session.sybase:
        return len(tds50.server_bytes(value, session.peer.sybase_charset))
    base = sql_type.lower()
    if base.startswith(("nvarchar", "nchar", "ntext")):
        return len(value.encode("utf-16-le", "surrogatepass"))
    return len(value.encode(w.SERVER_CODEPAGE, "replace"))


def length_type(session, sql_type):
    """DATALENGTH's type: bigint for SQL Server's (max) types, int otherwise."""
    return "bigint" if not session.sybase and "(max)" in sql_type.lower().replace(" ", "") else "int"


SELECT_ITEM = (r"\s*(?:case when datalength\(" + IDENT + r"\) ?(<=|>) ?(\d+) then (?:(datalength\()?" + IDENT +
               r"\)?) end(?: as " + IDENT + r")?|" + IDENT + r")\s*")


def h_select_lengths(session, match, params):
    """A table's SELECT holding long values back: each item a column or
    CASE WHEN DATALENGTH(c) <= n THEN c END AS c, or CASE WHEN
    DATALENGTH(c) > n THEN DATALENGTH(c) END; optionally WHERE
    DATALENGTH(c) > n [OR DATALENGTH(d) > n ...] (the rows of long values)."""
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(2))
        items = []
        for part in match.group(1).split(","):
            item = re.fullmatch(SELECT_ITEM, part, re.IGNORECASE)
            if not item:
                raise SqlError(102, "Incorrect syntax near '%s'." % part.strip(), 15, aborts_batch=True)
            if item.group(7):
                index = table.index(item.group(7))
                items.append((table.columns[index][0], table.columns[index][1], lambda r, i=index: r[i]))
                continue
            tested = table.index(item.group(1))
            sql_type = table.columns[tested][1]
            bound, longer = int(item.group(3)), item.group(2) == ">"
            given = table.index(item.group(5))

            def value(r, tested=tested, sql_type=sql_type, bound=bound, longer=longer, given=given,
                      length=bool(item.group(4))):
                size = datalength(session, r[tested], sql_type)
                if size is None or (size > bound) != longer:
                    return None
                return datalength(session, r[given], table.columns[given][1]) if length else r[given]
            if item.group(4):
                items.append((item.group(6) or "", length_type(session, table.columns[given][1]), value))
            elif session.sybase and tds50.Column("", table.columns[given][1]).kind in ("text", "image"):
                # Adaptive Server types a CASE as a UNION column, and a
                # UNION takes no text or image (not its own error number).
                raise SqlError(50000, "the test peer, as Adaptive Server, takes no text or image value as a "
                               "CASE result: %s" % part.strip(), aborts_batch=True)
            else:
                items.append((item.group(6) or table.columns[given][0], table.columns[given][1], value))
        rows = list(table.rows)
        if match.group(3):
            tests = [(table.index(c.group(1)), int(c.group(2))) for c in
                     re.finditer(r"datalength\(" + IDENT + r"\) ?> ?(\d+)", match.group(3), re.IGNORECASE)]
            rows = [r for r in rows
                    if any((datalength(session, r[i], table.columns[i][1]) or 0) > bound for i, bound in tests)]
    columns = [session.column(name, sql_type, table.name) for name, sql_type, _ in items]
    return result(session, columns, ([get(r) for _, _, get in items] for r in rows))


def h_slice(session, match, params):
    """SUBSTRING of a value cast to its (max) type, by the row's ID: of a
    text as nvarchar(max), whose characters are UTF-16 code units (a pair
    of surrogates may be cut), its bytes in UTF-16 as varbinary(max)."""
    check_snapshot(session)
    text = match.group(1) is not None
    name = match.group(1) or match.group(5)
    position, length = param_value(params, match.group(2) or match.group(6)), \
        param_value(params, match.group(3) or match.group(7))
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(4) or match.group(8))
        column = table.index(name)
        key = table.index(match.group(9))
        wanted = param_value(params, match.group(10))
        values = [r[column] for r in table.rows if r[key] == wanted]
    if length < 0:
        raise SqlError(537, "Invalid length parameter passed to the LEFT or SUBSTRING function.", state=1)
    start = max(position, 1) - 1
    end = max(position + length - 1, 0)
    rows = []
    for value in values:
        if value is None:
            rows.append([None])
        elif text:
            units = (value if isinstance(value, str) else bytes(value).decode(w.SERVER_CODEPAGE, "replace")) \
                .encode("utf-16-le", "surrogatepass")
            rows.append([units[2 * start:2 * end]])
        else:
            data = value if isinstance(value, (bytes, bytearray)) else str(value).encode(w.SERVER_CODEPAGE, "replace")
            rows.append([bytes(data[start:end])])
    return result(session, [session.column("", "varbinary(max)")], rows)


def h_character_set(session, match, params):
    """Adaptive Server's @@char_convert and @@maxcharlen for the server
    character set the peer plays (tds50.CHARSETS); SQL Server has neither."""
    if not session.sybase:
        raise SqlError(137, 'Must declare the scalar variable "@@char_convert".', 15, 2, aborts_batch=True)
    _, converts, longest = tds50.CHARSETS[session.peer.sybase_charset]
    return result(session, [session.column("", "int"), session.column("", "int")], [[converts, longest]])


def text_pointer(session, table, row, column):
    """The 16-byte text pointer of a value: the peer's own numbering of the
    values it has been asked for, kept as long as the peer runs."""
    pointers = session.peer.text_pointers
    key = (table.name.lower(), id(row), column)
    if key not in pointers:
        pointer = struct.pack(">QQ", 0x7465787470747200, len(pointers) + 1)
        pointers[key] = pointer
        pointers[pointer] = (table, row, column)
    return pointers[key]


def h_text_pointer(session, match, params):
    """SELECT TEXTPTR(c), DATALENGTH(c) FROM t [HOLDLOCK] WHERE ID = n: a
    NULL value has no text pointer. HOLDLOCK is taken, no lock is modelled."""
    if match.group(1).lower() != match.group(2).lower():
        raise SqlError(50000, "the test peer answers TEXTPTR and DATALENGTH of one column only", aborts_batch=True)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(3))
        column = table.index(match.group(1))
        key = table.index(match.group(4))
        wanted = int(match.group(5))
        rows = []
        for row in table.rows:
            if row[key] != wanted:
                continue
            value = row[column]
            pointer = None if value is None else text_pointer(session, table, row, column)
            rows.append([pointer, datalength(session, value, table.columns[column][1])])
    return result(session, [session.column("", "varbinary(16)"), session.column("", "int")], rows)


def h_readtext(session, match, params):
    """READTEXT t.c pointer offset size [HOLDLOCK] USING BYTES, as
    Adaptive Server reads a text or image value: `size` bytes from byte
    `offset` (from 0) of the value as the server keeps it, no more than
    @@textsize; a text's slice converted to the client's UTF-8 (a UTF-8
    server converts nothing: its bytes go as they are; a character cut in a
    converting multibyte set becomes "?"). Not modelled (the peer's own
    error): a slice past the value's end, USING CHARS."""
    if (match.group(6) or "bytes").lower() != "bytes":
        raise SqlError(50000, "the test peer reads READTEXT's offset and size as bytes only", aborts_batch=True)
    offset, size = int(match.group(4)), int(match.group(5))
    db = session.peer.db
    with db.lock:
        found = session.peer.text_pointers.get(bytes.fromhex(match.group(3)[2:]))
        if found is None or (found[0].name.lower(), found[0].columns[found[2]][0].lower()) != \
                (match.group(1).lower(), match.group(2).lower()):
            raise SqlError(50000, "the test peer knows no such text pointer of %s.%s"
                           % (match.group(1), match.group(2)), aborts_batch=True)
        table, row, column = found
        value = row[column]
    if value is None:
        raise SqlError(50000, "the test peer has no text pointer of a NULL value", aborts_batch=True)
    text = isinstance(value, str)
    charset = session.peer.sybase_charset
    data = tds50.server_bytes(value, charset) if text else bytes(value)
    if offset + size > len(data):
        raise SqlError(50000, "the test peer does not read past a value's end (%d bytes): Adaptive Server's "
                       "answer is not documented" % len(data), aborts_batch=True)
    piece = data[offset:offset + min(size, session.textsize)]
    if text and charset != "utf8":
        codec = tds50.CHARSETS[charset][0]
        piece = piece.decode(codec, "replace").replace("\ufffd", "?")
    kind = "text" if text else "image"
    return result(session, [session.column(table.columns[column][0], kind, table.name)], [[piece]])


ROW_VALUES = r"\((?: ?" + VALUE + r" ?,)* ?" + VALUE + r" ?\)"

HANDLERS = [
    (r"use " + IDENT, h_use),
    (r"set textsize (-?\d+)", h_set_textsize),
    (r"set transaction isolation level (read uncommitted|read committed|repeatable read|serializable|snapshot)",
     h_set_isolation),
    (SET_OPTIONS, h_set_option),
    (r"(begin|commit|rollback)(?: tran(?:saction)?)?", h_transaction),
    (r"(save|rollback) tran(?:saction)? (\w+)", h_savepoint),
    (r"select \* from information_schema\.tables where table_name = (@\w+)", h_information_schema),
    (r"select snapshot_isolation_state from sys\.databases where name = db_name\(\)",
     lambda s, m, p: result(s, [s.column("snapshot_isolation_state", "tinyint")], [[1 if s.peer.snapshot else 0]])),
    (r"select transaction_isolation_level from sys\.dm_exec_sessions where session_id = @@spid",
     lambda s, m, p: result(s, [s.column("transaction_isolation_level", "smallint")], [[s.isolation]])),
    (r"select @@trancount", h_scalar("int", lambda s: s.trancount)),
    (r"select @@char_convert, ?@@maxcharlen", h_character_set),
    (r"select textptr\(" + IDENT + r"\), ?datalength\(" + IDENT + r"\) from " + IDENT + r"(?: holdlock)? where " +
     IDENT + r" ?= ?(-?\d+)", h_text_pointer),
    (r"readtext " + IDENT + r"\." + IDENT + r" (0x[0-9a-f]+) (\d+) (\d+)(?: holdlock)?(?: using (bytes|chars|characters))?",
     h_readtext),
    (r"select @@spid", h_scalar("smallint", lambda s: 51)),
    (r"select \* from generate_rows\((\d+), ?(\d+)\)", h_generate_rows),
    (r"select \* from large_values\((\d+)\)", h_large_values),
    (r"(?=.*datalength)select (.+?) from " + IDENT +
     r"(?: where (datalength\([^)]*\) ?> ?\d+(?: or datalength\([^)]*\) ?> ?\d+)*))?", h_select_lengths),
    (r"select (?:cast\(substring\(cast\(" + IDENT + r" as nvarchar\(max\)\), ?(@\w+), ?(@\w+)\) as "
     r"varbinary\(max\)\) from " + IDENT + r"|substring\(cast\(" + IDENT + r" as varbinary\(max\)\), ?(@\w+), ?"
     r"(@\w+)\) from " + IDENT + r") where " + IDENT + r" ?= ?(@\w+)", h_slice),
    (r"select ((?:@\w+)(?: ?, ?@\w+)*)", h_echo),
    (r"select (" + LITERAL + r"(?: as " + IDENT + r")?(?: ?, ?" + LITERAL + r"(?: as " + IDENT + r")?)*)",
     h_constants),
    (r"select (\*|[\w\[\]\", ]+?) from " + IDENT + r"(?: where (.+?))?(?: order by " + IDENT + r")?",
     h_select_table),
    (r"insert into " + IDENT + r" ?\(([^)]*)\) values ?(" + ROW_VALUES + r"(?: ?, ?" + ROW_VALUES + r")*)", h_insert),
    (r"set identity_insert " + IDENT + r" (on|off)", h_identity_insert),
    (r"create table " + IDENT + r" ?\((.+)\)", h_create_table),
    (r"drop table if exists " + IDENT, h_drop_table),
    (r"update " + IDENT + r" set (.+?) where " + IDENT + r" ?= ?(@\w+|-?\d+)", h_update),
]
