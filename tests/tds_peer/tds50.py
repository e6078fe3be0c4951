"""TDS 5.0 (Sybase) wire format for the test peer.

The peer speaks it when a client logs in with a TDS 5.0 login record: the
server accepts the client's UTF-8 (ENVCHANGE charset "utf8"), so text
travels as UTF-8 bytes. Tokens: LOGINACK, ENVCHANGE, CAPABILITY, ERROR,
ROWFMT, ROW, RETURNSTATUS, DONE, DONEPROC, DONEINPROC; requests: LANGUAGE,
DBRPC with PARAMFMT/PARAMFMT2 and PARAMS, LOGOUT.

Column formats: int types as INTN, bit as INTN(1) (Sybase's bit cannot be
NULL), float as FLTN, datetime and datetime2 as DATETIMN, date as DATEN,
every character type up to 8000 as LONGCHAR, binary ones as LONGBINARY,
(max), text and ntext as TEXT, image as IMAGE.
"""

import struct

import tds_wire as w

TDS50 = 0x05000000


def b_ascii(text):
    data = text.encode("utf-8")
    return struct.pack("<B", len(data)) + data


def login_fields(data):
    """User and password of a TDS 5.0 login record."""
    def field(offset, length_at):
        return data[offset:offset + data[length_at]].decode("utf-8")
    return field(31, 61), field(62, 92)


def loginack(ok):
    body = struct.pack("<B", 5 if ok else 6) + bytes([5, 0, 0, 0]) + b_ascii("sql server") + bytes([15, 0, 0, 0])
    return struct.pack("<BH", 0xAD, len(body)) + body


def envchange(kind, new, old):
    body = struct.pack("<B", kind) + b_ascii(new) + b_ascii(old)
    return struct.pack("<BH", 0xE3, len(body)) + body


def capability(client_token):
    """Grants what the client asked for (the client's own CAPABILITY token)."""
    return client_token


def message(number, text, severity, state=1, info=False):
    data = text.encode("utf-8")
    body = struct.pack("<IBB", number, state, severity) + struct.pack("<H", len(data)) + data
    body += b_ascii("brixa-peer") + b_ascii("") + struct.pack("<H", 1)
    return struct.pack("<BH", 0xAB if info else 0xAA, len(body)) + body


# The server character sets the peer can play (--sybase-charset): the
# Python codec of each, and what Adaptive Server tells of it to a UTF-8
# client: @@char_convert (whether it converts texts) and @@maxcharlen (its
# longest character in bytes).
CHARSETS = {"utf8": ("utf-8", 0, 3), "cp1252": ("cp1252", 1, 1), "sjis": ("shift_jis", 1, 2)}


def server_bytes(text, charset):
    """A text as a server of `charset` keeps it: a character it cannot hold
    becomes "?"."""
    return text.encode(CHARSETS[charset][0], "surrogatepass" if charset == "utf8" else "replace")


def converted(text, charset):
    """A text as it reaches the client (UTF-8) from a server of `charset`."""
    if charset == "utf8":
        return text
    return server_bytes(text, charset).decode(CHARSETS[charset][0])


class Column:
    """A result column in TDS 5.0 form; texts are sent as the server of
    `charset` keeps them, converted to the client's UTF-8."""

    def __init__(self, name, sql_type, table="t", charset="utf8"):
        self.name = name
        self.charset = charset
        self.sql_type = sql_type.lower().replace(" ", "")
        self.table = table
        base, _, arg = self.sql_type.partition("(")
        self.arg = arg.rstrip(")")
        ints = {"int": 4, "smallint": 2, "tinyint": 1, "bigint": 8, "bit": 1}
        if base in ints:
            self.kind, self.size = "int", ints[base]
        elif base in ("float", "real"):
            self.kind, self.size = "float", 8
        elif base in ("datetime", "datetime2"):
            self.kind, self.size = "datetime", 8
        elif base == "date":
            self.kind, self.size = "date", 4
        elif base in ("text", "ntext") or base in ("varchar", "nvarchar", "char", "nchar") and self.arg == "max":
            self.kind, self.size = "text", 0
        elif base in ("image",) or base in ("varbinary", "binary") and self.arg == "max":
            self.kind, self.size = "image", 0
        elif base in ("varchar", "nvarchar", "char", "nchar"):
            self.kind, self.size = "longchar", 4 * int(self.arg or 30)
        elif base in ("varbinary", "binary"):
            self.kind, self.size = "longbinary", int(self.arg or 30)
        else:
            raise ValueError("peer has no TDS 5.0 format for type " + sql_type)

    def format(self):
        out = b_ascii(self.name) + struct.pack("<BI", 0x20, 0)  # nullable, no user type
        if self.kind == "int":
            out += struct.pack("<BB", 0x26, self.size)
        elif self.kind == "float":
            out += struct.pack("<BB", 0x6D, 8)
        elif self.kind == "datetime":
            out += struct.pack("<BB", 0x6F, 8)
        elif self.kind == "date":
            out += struct.pack("<BB", 0x7B, 4)
        elif self.kind in ("longchar", "longbinary"):
            out += struct.pack("<BI", 0xAF if self.kind == "longchar" else 0xE1, self.size)
        else:
            table = self.table.encode("utf-8")
            out += struct.pack("<BI", 0x23 if self.kind == "text" else 0x22, 0x7FFFFFFF)
            out += struct.pack("<H", len(table)) + table
        return out + b"\x00"  # no locale

    def encode(self, value, textsize):
        if self.kind in ("int", "float", "datetime", "date"):
            if value is None:
                return b"\x00"
            if self.kind == "int":
                fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[self.size]
                return struct.pack("<B", self.size) + struct.pack(fmt, int(value))
            if self.kind == "float":
                return struct.pack("<Bd", 8, float(value))
            date, ticks = w.date_and_ticks(value)
            days = (date - w.EPOCH_1900).days
            if self.kind == "date":
                return struct.pack("<Bi", 4, days)
            ms = ticks // 10000
            return struct.pack("<BiI", 8, days, round(ms * 300 / 1000))
        if value is None:
            return b"\x00\x00\x00\x00" if self.kind in ("longchar", "longbinary") else b"\x00"
        if isinstance(value, str):
            value = converted(value, self.charset)
        data = value.encode("utf-8", "surrogatepass") if isinstance(value, str) else bytes(value)
        if self.kind in ("longchar", "longbinary"):
            return struct.pack("<I", len(data)) + data
        data = data[:textsize]
        return struct.pack("<B", 16) + b"\x01" * 16 + b"\x00" * 8 + struct.pack("<I", len(data)) + data


def rowfmt(columns):
    body = struct.pack("<H", len(columns)) + b"".join(c.format() for c in columns)
    return struct.pack("<BH", 0xEE, len(body)) + body


# ---------------------------------------------------------------- requests

FIXED = {0x30: ("tinyint", "<B"), 0x32: ("bit", "<B"), 0x34: ("smallint", "<h"), 0x38: ("int", "<i"),
         0x3E: ("float", "<d"), 0x3B: ("real", "<f"), 0xBF: ("bigint", "<q")}
LONG_TYPES = (0x22, 0x23, 0xAF, 0xE1)


def read_param_formats(reader, wide):
    """PARAMFMT (or PARAMFMT2 when `wide`): [(name, type code, decimal scale)]."""
    reader.unpack("<I" if wide else "<H")
    formats = []
    for _ in range(reader.unpack("<H")):
        name = reader.take(reader.unpack("<B")).decode("utf-8")
        reader.unpack("<I" if wide else "<B")
        reader.unpack("<I")
        code = reader.unpack("<B")
        if code in LONG_TYPES:
            reader.unpack("<I")
            if code in (0x22, 0x23):
                reader.take(reader.unpack("<H"))
        elif code not in FIXED:
            reader.unpack("<B")
        reader.take(reader.unpack("<B"))  # locale
        formats.append((name, code))
    return formats


def read_param_value(reader, code):
    """One value of PARAMS: (type name, value)."""
    if code in FIXED:
        name, fmt = FIXED[code]
        return name, reader.unpack(fmt)
    if code in (0x22, 0x23):
        # Like a ROW value: text pointer and time stamp, then the length.
        pointer = reader.unpack("<B")
        reader.take(pointer + 8 if pointer else 0)
    size = reader.unpack("<I") if code in LONG_TYPES else reader.unpack("<B")
    raw = reader.take(size)
    if code == 0x26:
        if size == 0:
            return "int", None
        return {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}[size], int.from_bytes(raw, "little", signed=size > 1)
    if code == 0x6D:
        return "float", None if size == 0 else (struct.unpack("<d", raw)[0] if size == 8 else struct.unpack("<f", raw)[0])
    text_types = {0x27: "varchar", 0x2F: "varchar", 0xAF: "varchar", 0x23: "text"}
    if code in text_types:
        # Sybase has no zero-length text: an empty value is NULL.
        return text_types[code], raw.decode("utf-8") if size else None
    if code in (0x25, 0x2D, 0xE1, 0x22):
        return "image" if code == 0x22 else "varbinary", raw if size else None
    raise w.PeerLimit("test peer cannot read TDS 5.0 parameter type 0x%02X" % code)
