"""The statements of a restore that the test peer answers beside those of
tds_statements.py: aggregates over a table, DELETE, a column dropped, and
the identity's catalogue row and DBCC CHECKIDENT ... RESEED.

  SELECT COUNT(*) | MAX(c) | MIN(c) | SUM(c) | COALESCE(SUM(c), n), ... FROM t [WHERE condition]
  DELETE FROM t [WHERE condition]
  ALTER TABLE t DROP COLUMN c | ALTER COLUMN c type   (the values converted as by an INSERT)
  SELECT name, CAST(increment_value AS bigint), CAST(last_value AS bigint)
    FROM sys.identity_columns WHERE object_id = OBJECT_ID(@t)
  DBCC CHECKIDENT (N't', RESEED, n)

Conditions as tds_conditions.py reads them.
"""

import re

from tds_conditions import IDENT, param_value, rows_where
from tds_errors import SqlError
from tds_statements import check_snapshot, finish, remember, result, stored

AGGREGATE = (r"\s*(?:(count)\(\*\)|(max|min|sum)\(" + IDENT + r"\)|coalesce\((max|min|sum)\(" + IDENT +
             r"\), ?(-?\d+)\))\s*")


# The same without its groups, for the statement's pattern.
AGGREGATE_ITEM = re.sub(r"(?<!\\)\((?!\?)", "(?:", AGGREGATE)


def aggregate(function, values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"max": max, "min": min, "sum": sum}[function](values)


def sum_type(sql_type):
    """SUM's type: int for the smaller integers, the column's type otherwise."""
    base = sql_type.lower().partition("(")[0]
    return "int" if base in ("tinyint", "smallint", "int", "bit") else sql_type


def h_aggregates(session, match, params):
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(2))
        rows = rows_where(table, match.group(3), params)
        columns, row = [], []
        # The statement's pattern has checked the list: the items follow one another.
        for item in re.finditer(AGGREGATE + r"(?:,|$)", match.group(1), re.IGNORECASE):
            if item.group(1):
                columns.append(session.column("", "int"))
                row.append(len(rows))
                continue
            function = (item.group(2) or item.group(4)).lower()
            index = table.index(item.group(3) or item.group(5))
            sql_type = table.columns[index][1]
            value = aggregate(function, [r[index] for r in rows])
            if item.group(6) is not None and value is None:
                value = int(item.group(6))
            columns.append(session.column("", sum_type(sql_type) if function == "sum" else sql_type))
            row.append(value)
    return result(session, columns, [row])


def h_delete(session, match, params):
    check_snapshot(session)
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        before = list(table.rows)
        deleted = {id(r) for r in rows_where(table, match.group(2), params)}
        table.rows[:] = [r for r in before if id(r) not in deleted]
        remember(session, lambda: table.rows.__setitem__(slice(None), before))
    yield finish(session, len(before) - len(table.rows))


def h_drop_column(session, match, params):
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        index = table.index(match.group(2))
        if index == table.identity or index in table.key:
            raise SqlError(5074, "The object '%s' is dependent on column '%s'." % (table.key_name, match.group(2)),
                           aborts_batch=True)
        table.drop_column(index)
    yield finish(session)


def h_alter_column(session, match, params):
    db = session.peer.db
    with db.lock:
        table = db.table(match.group(1))
        index = table.index(match.group(2))
        name, old_type = table.columns[index]
        table.columns[index] = (name, match.group(3))
        try:
            values = [stored(session, table, index, old_type, r[index]) for r in table.rows]
        except SqlError:
            table.columns[index] = (name, old_type)
            raise
        for row, value in zip(table.rows, values):
            row[index] = value
    yield finish(session)


def named_table(db, text):
    """The table that OBJECT_ID or DBCC names by `text` ("[t]", "dbo.t", "t"); None when there is none."""
    name = text.split(".")[-1].strip().strip("[]\"")
    return db.tables.get(name.lower())


def h_identity_column(session, match, params):
    db = session.peer.db
    with db.lock:
        wanted = param_value(params, match.group(1))
        table = named_table(db, wanted) if wanted is not None else None
        rows = []
        if table is not None and table.identity is not None:
            rows.append([table.columns[table.identity][0], table.increment, table.last])
    columns = [session.column("name", "nvarchar(128)"), session.column("", "bigint"), session.column("", "bigint")]
    return result(session, columns, rows)


def h_checkident(session, match, params):
    """RESEED; the identity's value is not undone by ROLLBACK here."""
    literal = match.group(1)
    text = literal[2 if literal[0] in "Nn" else 1:-1].replace("''", "'") if literal.endswith("'") else literal
    db = session.peer.db
    with db.lock:
        table = named_table(db, text)
        if table is None:
            raise SqlError(2501, "Cannot find a table or object with the name \"%s\". Check the system catalog."
                           % text, aborts_batch=True)
        if table.identity is None:
            raise SqlError(7997, "'%s' does not contain an identity column." % table.name, aborts_batch=True)
        current = table.last
        table.reseed(int(match.group(2)))
    shown = "NULL" if current is None else str(current)
    yield session.message(2559, "Checking identity information: current identity value '%s'." % shown, 0,
                          info=True)
    yield session.message(2528, "DBCC execution completed. If DBCC printed error messages, contact your "
                          "system administrator.", 0, info=True)
    yield finish(session)


HANDLERS = [
    (r"select ((?:" + AGGREGATE_ITEM + r",)*" + AGGREGATE_ITEM + r") from " + IDENT + r"(?: where (.+?))?", h_aggregates),
    (r"delete from " + IDENT + r"(?: where (.+?))?", h_delete),
    (r"alter table " + IDENT + r" drop column " + IDENT, h_drop_column),
    (r"alter table " + IDENT + r" alter column " + IDENT + r" (\w+(?: ?\([^)]*\))?)", h_alter_column),
    (r"select name, cast\(increment_value as bigint\), cast\(last_value as bigint\) from sys\.identity_columns "
     r"where object_id = object_id\((@\w+)\)", h_identity_column),
    (r"dbcc checkident ?\( ?(N?'(?:[^']|'')*'|[\w\[\]\".]+) ?, ?reseed ?, ?(-?\d+) ?\)",
     h_checkident),
]
