"""Values and WHERE conditions of the statements the test peer answers.

A value is a bound parameter (@name), NULL or a T-SQL literal. A condition
is one or more tests joined by OR:

  col = v | col <> v | col IS [NOT] NULL | col [NOT] IN (v, ...) | n = m

compared as SQL Server compares: a test of NULL is never true, a text
compared without regard to case or trailing blanks.
"""

import decimal
import re

from tds_errors import SqlError

IDENT = r"[\[\"]?(\w+)[\]\"]?"
VALUE = r"(?:@\w+|null|N?'(?:[^']|'')*'|0x[0-9a-f]*|[-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)"


def param_value(params, name):
    key = name.lstrip("@").lower()
    if key not in params:
        raise SqlError(137, 'Must declare the scalar variable "@%s".' % name.lstrip("@"), 15, 2, aborts_batch=True)
    return params[key][1]


def param_type(params, name):
    return params.get(name.lstrip("@").lower(), ("nvarchar", None))[0]


def literal_value(text):
    """(type name, value) of a T-SQL literal."""
    if text.lower() == "null":
        return "nvarchar", None
    if text.endswith("'"):
        wide = text[0] in "Nn"
        return ("nvarchar" if wide else "varchar"), text[2 if wide else 1:-1].replace("''", "'")
    if text.lower().startswith("0x"):
        return "varbinary", bytes.fromhex(text[2:])
    if "e" in text.lower():
        return "float", float(text)
    if "." in text:
        return "decimal", decimal.Decimal(text)
    number = int(text)
    return ("int" if -2 ** 31 <= number < 2 ** 31 else "bigint"), number


def value_of(text, params):
    """The value of a parameter or literal."""
    return param_value(params, text) if text.startswith("@") else literal_value(text)[1]


def comparable(value):
    if isinstance(value, str):
        return value.rstrip(" ").lower()
    if isinstance(value, bool):
        return int(value)
    return value


def equal(a, b):
    if a is None or b is None:
        return False
    try:
        return comparable(a) == comparable(b) or decimal.Decimal(str(a)) == decimal.Decimal(str(b))
    except (decimal.InvalidOperation, TypeError, ValueError):
        return False


COLUMN = r"[\[\"]?([a-z_]\w*)[\]\"]?"  # a name, never a number
TEST = (r"\s*(?:" + COLUMN + r" ?(=|<>|!=) ?(" + VALUE + r")|" + COLUMN + r" is (not )?null|" + COLUMN +
        r" (not )?in ?\(((?: ?" + VALUE + r" ?,)* ?" + VALUE + r" ?)\)|(-?\d+) ?= ?(-?\d+))\s*")


def condition(text, table, params):
    """The test of a row (a list in the table's column order) that `text`
    states."""
    tests = []
    for part in re.split(r"\s+or\s+", text.strip(), flags=re.IGNORECASE):
        m = re.fullmatch(TEST, part, re.IGNORECASE)
        if not m:
            raise SqlError(102, "Incorrect syntax near '%s'. (The test peer knows no such condition.)" % part,
                           15, aborts_batch=True)
        if m.group(1):
            i, wanted, negated = table.index(m.group(1)), value_of(m.group(3), params), m.group(2) != "="
            tests.append(lambda r, i=i, v=wanted, n=negated: r[i] is not None and v is not None and
                         equal(r[i], v) != n)
        elif m.group(4):
            i, negated = table.index(m.group(4)), bool(m.group(5))
            tests.append(lambda r, i=i, n=negated: (r[i] is None) != n)
        elif m.group(6):
            i, negated = table.index(m.group(6)), bool(m.group(7))
            values = [value_of(v.group(1), params)
                      for v in re.finditer(r"\s*(" + VALUE + r")\s*(?:,|$)", m.group(8), re.IGNORECASE)]
            tests.append(lambda r, i=i, vs=values, n=negated: r[i] is not None and
                         any(equal(r[i], v) for v in vs) != n)
        else:
            always = int(m.group(9)) == int(m.group(10))
            tests.append(lambda r, a=always: a)
    return lambda row: any(test(row) for test in tests)


def rows_where(table, text, params):
    """The rows of `table` for which the condition `text` holds; every row when `text` is empty."""
    if not text:
        return list(table.rows)
    test = condition(text, table, params)
    return [r for r in table.rows if test(r)]
