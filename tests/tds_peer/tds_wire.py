"""TDS 7.x wire format for the test peer: packets, tokens and column values.

Only what the peer answers with is here: the tokens LOGINACK, ENVCHANGE,
INFO, ERROR, COLMETADATA, ROW, NBCROW, RETURNSTATUS, DONE, DONEPROC and
DONEINPROC, and the column formats of the SQL Server types the application
uses and of datetimeoffset, smalldatetime, char, nchar, binary and numeric.
Versions are the LOGIN7 values: 0x70000000 (7.0), 0x71000001 (7.1),
0x72090002 (7.2), 0x730B0003 (7.3), 0x74000004 (7.4).
"""

import datetime
import decimal
import struct
import uuid

# Packet types.
PT_SQL_BATCH = 0x01
PT_LOGIN50 = 0x02
PT_RPC = 0x03
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_NORMAL = 0x0F
PT_LOGIN7 = 0x10
PT_PRELOGIN = 0x12

TDS70 = 0x70000000
TDS71 = 0x71000001
TDS72 = 0x72090002
TDS73 = 0x730B0003
TDS74 = 0x74000004

# Latin1_General_CI_AS: LCID 0x0409, sort id 52, code page 1252.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SERVER_CODEPAGE = "cp1252"

DONE_FINAL = 0x0000
DONE_MORE = 0x0001
DONE_ERROR = 0x0002
DONE_COUNT = 0x0010
DONE_ATTN = 0x0020

# Decimals of 38 digits and more in every thread, where Python's default
# context keeps 28.
decimal.DefaultContext.prec = 80
decimal.getcontext().prec = 80

EPOCH_1900 = datetime.date(1900, 1, 1)
EPOCH_0001 = datetime.date(1, 1, 1)


def version_at_least(version, wanted):
    """Compares LOGIN7 version values by their major.minor byte."""
    return (version >> 24) >= (wanted >> 24)


def b_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<B", len(data) // 2) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def packets(packet_type, payload, size):
    """Splits a message into packets of at most `size` bytes."""
    body = size - 8
    out = bytearray()
    chunks = [payload[i:i + body] for i in range(0, len(payload), body)] or [b""]
    for number, chunk in enumerate(chunks):
        status = 0x01 if number == len(chunks) - 1 else 0x00
        out += struct.pack(">BBHHBB", packet_type, status, len(chunk) + 8, 0, (number + 1) & 0xFF, 0)
        out += chunk
    return bytes(out)


# ---------------------------------------------------------------- tokens

def done(status=DONE_FINAL, count=0, version=TDS74, token=0xFD, curcmd=0xC1):
    rowcount = struct.pack("<Q", count) if version_at_least(version, TDS72) else struct.pack("<I", count)
    return struct.pack("<BHH", token, status, curcmd) + rowcount


def message(number, text, severity, state=1, version=TDS74, info=False, server="brixa-peer", proc="", line=1):
    body = struct.pack("<IBB", number, state, severity) + us_varchar(text) + b_varchar(server) + b_varchar(proc)
    body += struct.pack("<I", line) if version_at_least(version, TDS72) else struct.pack("<H", line)
    return struct.pack("<BH", 0xAB if info else 0xAA, len(body)) + body


# ENVCHANGE types whose values are bytes (B_VARBYTE): the collation and
# the transaction descriptors of begin, commit and rollback.
BYTE_ENVCHANGES = (7, 8, 9, 10)


def envchange(kind, new, old):
    if kind in BYTE_ENVCHANGES:
        body = struct.pack("<B", kind) + struct.pack("<B", len(new)) + new + struct.pack("<B", len(old)) + old
    else:
        body = struct.pack("<B", kind) + b_varchar(new) + b_varchar(old)
    return struct.pack("<BH", 0xE3, len(body)) + body


def loginack(version, product):
    """`product`: the server's (major, minor, build)."""
    major, minor, build = product
    body = struct.pack("<B", 1) + struct.pack(">I", version) + b_varchar("Microsoft SQL Server")
    body += struct.pack(">BBH", major, minor, build)
    return struct.pack("<BH", 0xAD, len(body)) + body


def returnstatus(value):
    return struct.pack("<Bi", 0x79, value)


# ---------------------------------------------------------------- values

class Column:
    """One result column: its name, SQL Server type spelling and encoders."""

    def __init__(self, name, sql_type, version, table="t", identity=False):
        self.name = name
        self.sql_type = sql_type.lower().replace(" ", "")
        self.version = version
        self.table = table
        self.identity = identity
        base, _, arg = self.sql_type.partition("(")
        self.base = base
        self.arg = arg.rstrip(")")
        self.legacy = None  # the type the server falls back to on older versions
        if base in LEGACY_LENGTHS and not version_at_least(version, TDS73):
            self.legacy = "nvarchar"
        elif self.arg == "max" and not version_at_least(version, TDS72):
            self.legacy = {"nvarchar": "ntext", "varchar": "text", "varbinary": "image"}[base]

    # The kind of value: how ROW encodes it and how TEXTSIZE applies.
    def effective(self):
        return self.legacy or self.base

    def is_large(self):
        return self.effective() in ("text", "ntext", "image") or self.arg == "max" and self.legacy is None

    def metadata(self):
        v = self.version
        user_type = struct.pack("<I", 0) if version_at_least(v, TDS72) else struct.pack("<H", 0)
        flags = struct.pack("<H", 0x0010 if self.identity else 0x0009)
        return user_type + flags + self.type_info() + b_varchar(self.name)

    def collation(self):
        return COLLATION if version_at_least(self.version, TDS71) else b""

    def table_name(self):
        if version_at_least(self.version, TDS72):
            return struct.pack("<B", 1) + us_varchar(self.table)
        return us_varchar(self.table)

    def type_info(self):
        kind = self.effective()
        fixed = {"int": (0x26, 4), "smallint": (0x26, 2), "tinyint": (0x26, 1), "bigint": (0x26, 8),
                 "bit": (0x68, 1), "float": (0x6D, 8), "real": (0x6D, 4), "datetime": (0x6F, 8),
                 "smalldatetime": (0x6F, 4)}
        if kind in fixed:
            code, size = fixed[kind]
            return struct.pack("<BB", code, size)
        if kind in ("decimal", "numeric"):
            precision, scale = self.precision_and_scale()
            code = 0x6A if kind == "decimal" else 0x6C
            return struct.pack("<BBBB", code, decimal_size(precision), precision, scale)
        if kind in ("datetime2", "time", "datetimeoffset"):
            return struct.pack("<BB", {"time": 0x29, "datetime2": 0x2A, "datetimeoffset": 0x2B}[kind], 7)
        if kind in ("money", "smallmoney"):
            return struct.pack("<BB", 0x6E, 8)
        if kind == "uniqueidentifier":
            return struct.pack("<BB", 0x24, 16)
        if kind == "date":
            return struct.pack("<B", 0x28)
        if kind == "varchar":
            size = 0xFFFF if self.arg == "max" else int(self.arg)
            return struct.pack("<BH", 0xA7, size) + self.collation()
        if kind == "nvarchar":
            if self.legacy:  # as long as the longest literal of the type
                size = 2 * LEGACY_LENGTHS[self.base]
            else:
                size = 0xFFFF if self.arg == "max" else 2 * int(self.arg or 30)
            return struct.pack("<BH", 0xE7, size) + self.collation()
        if kind == "varbinary":
            size = 0xFFFF if self.arg == "max" else int(self.arg)
            return struct.pack("<BH", 0xA5, size)
        if kind in ("char", "nchar", "binary"):
            code = {"char": 0xAF, "nchar": 0xEF, "binary": 0xAD}[kind]
            info = struct.pack("<BH", code, self.fixed_size())
            return info if kind == "binary" else info + self.collation()
        if kind in ("text", "ntext"):
            code = 0x23 if kind == "text" else 0x63
            return struct.pack("<BI", code, 0x7FFFFFFF) + self.collation() + self.table_name()
        if kind == "image":
            return struct.pack("<BI", 0x22, 0x7FFFFFFF) + self.table_name()
        raise ValueError("peer has no format for type " + self.sql_type)

    def encode(self, value, textsize):
        """The ROW bytes of `value` (None for NULL)."""
        kind = self.effective()
        if kind in ("int", "smallint", "tinyint", "bigint"):
            size = {"int": 4, "smallint": 2, "tinyint": 1, "bigint": 8}[kind]
            if value is None:
                return b"\x00"
            fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[size]
            return struct.pack("<B", size) + struct.pack(fmt, int(value))
        if kind == "bit":
            return b"\x00" if value is None else struct.pack("<BB", 1, 1 if value else 0)
        if kind in ("float", "real"):
            if value is None:
                return b"\x00"
            return struct.pack("<Bd", 8, value) if kind == "float" else struct.pack("<Bf", 4, value)
        if kind in ("decimal", "numeric"):
            if value is None:
                return b"\x00"
            precision, scale = self.precision_and_scale()
            unscaled = int(round(float(value) * 10 ** scale)) if not isinstance(value, str) else decimal_unscaled(value, scale)
            size = decimal_size(precision)
            # A sign byte (1: positive or zero) and the magnitude, little-endian.
            return struct.pack("<BB", size, 1 if unscaled >= 0 else 0) + abs(unscaled).to_bytes(size - 1, "little")
        if kind == "datetime":
            if value is None:
                return b"\x00"
            value = parse_datetime(value)
            days = (value.date() - EPOCH_1900).days
            ms = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000 + value.microsecond // 1000
            return struct.pack("<BiI", 8, days, round(ms * 300 / 1000))
        if kind == "smalldatetime":
            if value is None:
                return b"\x00"
            value = parse_datetime(value)
            days = (value.date() - EPOCH_1900).days
            return struct.pack("<BHH", 4, days, value.hour * 60 + value.minute)
        if kind == "datetimeoffset":
            if value is None:
                return b"\x00"
            # The time and date of UTC, then the offset in minutes.
            local, offset = split_offset(value)
            date, ticks = date_and_ticks(local)
            moment = datetime.datetime.combine(date, datetime.time()) + datetime.timedelta(
                microseconds=ticks // 10 - offset * 60000000)
            days = (moment.date() - EPOCH_0001).days
            utc_ticks = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 10000000 + ticks % 10000000
            return struct.pack("<B", 10) + utc_ticks.to_bytes(5, "little") + days.to_bytes(3, "little") + \
                struct.pack("<h", offset)
        if kind == "datetime2":
            if value is None:
                return b"\x00"
            date, ticks = date_and_ticks(value)
            days = (date - EPOCH_0001).days
            return struct.pack("<B", 8) + ticks.to_bytes(5, "little") + days.to_bytes(3, "little")
        if kind == "date":
            if value is None:
                return b"\x00"
            days = (parse_datetime(value).date() - EPOCH_0001).days
            return struct.pack("<B", 3) + days.to_bytes(3, "little")
        if kind == "time":
            if value is None:
                return b"\x00"
            _, ticks = date_and_ticks("1900-01-01 " + str(value))
            return struct.pack("<B", 5) + ticks.to_bytes(5, "little")
        if kind in ("money", "smallmoney"):
            if value is None:
                return b"\x00"
            units = int(decimal.Decimal(value).scaleb(4))
            return struct.pack("<BiI", 8, units >> 32, units & 0xFFFFFFFF)
        if kind == "uniqueidentifier":
            return b"\x00" if value is None else struct.pack("<B", 16) + uuid.UUID(value).bytes_le
        if kind in ("varchar", "nvarchar", "varbinary"):
            if value is not None and self.legacy == "nvarchar":
                value = legacy_text(self.base, value)
            data = None if value is None else self.bytes_of(value)
            if self.arg == "max":
                return plp(data, textsize)
            return b"\xff\xff" if data is None else struct.pack("<H", len(data)) + data
        if kind in ("char", "nchar", "binary"):
            if value is None:
                return b"\xff\xff"
            # Padded to the column's length: blanks for texts, zero bytes for binary.
            data = self.bytes_of(value)
            pad = b"\x00" if kind == "binary" else self.bytes_of(" ")
            data += pad * ((self.fixed_size() - len(data)) // len(pad))
            return struct.pack("<H", len(data)) + data
        if kind in ("text", "ntext", "image"):
            if value is None:
                return b"\x00"
            data = self.bytes_of(value)[:textsize]
            return struct.pack("<B", 16) + b"\x01" * 16 + b"\x00" * 8 + struct.pack("<I", len(data)) + data
        raise ValueError("peer has no format for type " + self.sql_type)

    def precision_and_scale(self):
        precision, _, scale = self.arg.partition(",")
        return int(precision or 18), int(scale or 0)

    def fixed_size(self):
        """The bytes of a char, nchar or binary value: its length, twice for nchar."""
        return int(self.arg or 1) * (2 if self.base == "nchar" else 1)

    def bytes_of(self, value):
        kind = self.effective()
        if kind in ("varchar", "text", "char"):
            return value.encode(SERVER_CODEPAGE)
        if kind in ("nvarchar", "ntext", "nchar"):
            return value.encode("utf-16-le", "surrogatepass")
        return bytes(value)


# The types a client below TDS 7.3 receives as nvarchar text, and the length
# of their longest literal (at a scale of 7).
LEGACY_LENGTHS = {"date": 10, "time": 16, "datetime2": 27, "datetimeoffset": 34}


def decimal_size(precision):
    """The bytes of a decimal value of `precision` digits: a sign byte and
    a magnitude of 4, 8, 12 or 16 bytes."""
    return 1 + (4 if precision <= 9 else 8 if precision <= 19 else 12 if precision <= 28 else 16)


def split_offset(value):
    """A datetimeoffset literal ("YYYY-MM-DD hh:mm:ss[.f] +hh:mm") as its
    local date and time and its offset in minutes."""
    text = str(value).strip()
    sign_at = max(text.rfind("+"), text.rfind("-"))
    if sign_at < 11 or ":" not in text[sign_at:]:
        return text, 0
    hours, _, minutes = text[sign_at + 1:].partition(":")
    offset = int(hours) * 60 + int(minutes)
    return text[:sign_at].strip(), -offset if text[sign_at] == "-" else offset


def offset_text(local, offset):
    """The literal of a local date and time (a datetime2 literal) and an offset in minutes."""
    return "%s %s%02d:%02d" % (local, "-" if offset < 0 else "+", abs(offset) // 60, abs(offset) % 60)


def plp(data, textsize):
    if data is None:
        return b"\xff" * 8
    data = data[:textsize]
    out = bytearray(struct.pack("<Q", len(data)))
    for i in range(0, len(data), 8000):
        chunk = data[i:i + 8000]
        out += struct.pack("<I", len(chunk)) + chunk
    out += struct.pack("<I", 0)
    return bytes(out)


def decimal_unscaled(text, scale):
    sign = -1 if text.startswith("-") else 1
    whole, _, fraction = text.lstrip("+-").partition(".")
    fraction = (fraction + "0" * scale)[:scale]
    return sign * int(whole + fraction)


def parse_datetime(value):
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, datetime.date):
        return datetime.datetime(value.year, value.month, value.day)
    text = str(value).replace("T", " ")
    whole, dot, fraction = text.partition(".")
    if dot:  # datetime2 carries 7 digits; Python keeps 6
        text = whole + "." + fraction[:6]
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    raise ValueError("not a date: " + text)


def date_and_ticks(value):
    """The date and the time of day in 100 ns units (datetime2 keeps 7 digits)."""
    seventh = 0
    if isinstance(value, str) and "." in value:
        digits = value.rpartition(".")[2]
        seventh = int(digits[6]) if len(digits) > 6 else 0
    value = parse_datetime(value)
    seconds = (value.hour * 60 + value.minute) * 60 + value.second
    return value.date(), (seconds * 1000000 + value.microsecond) * 10 + seventh


def legacy_text(sql_type, value):
    """How a server below TDS 7.3 sends date, time and datetime2 values: as text."""
    if sql_type == "time":
        return str(value)
    if sql_type == "datetimeoffset":
        local, offset = split_offset(value)
        return offset_text(legacy_text("datetime2", local), offset)
    date, ticks = date_and_ticks(value)
    text = "%04d-%02d-%02d" % (date.year, date.month, date.day)
    if sql_type == "date":
        return text
    seconds, fraction = divmod(ticks, 10000000)
    return text + " %02d:%02d:%02d.%07d" % (seconds // 3600, seconds // 60 % 60, seconds % 60, fraction)


# ---------------------------------------------------------------- requests

class Reader:
    """Reads the values of a client message (LOGIN7, SQL batch, RPC)."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("message ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def all_headers(self, version):
        """Reads ALL_HEADERS (TDS 7.2 on); returns the transaction descriptor
        it carries, or None when there is no ALL_HEADERS or no descriptor."""
        if not version_at_least(version, TDS72):
            return None
        start = self.pos
        total = self.unpack("<I")
        if total < 4 or start + total > len(self.data):
            raise ValueError("ALL_HEADERS length %d does not fit the message" % total)
        descriptor = None
        while self.pos < start + total:
            length = self.unpack("<I")
            kind = self.unpack("<H")
            body = self.take(length - 6)
            if kind == 2 and len(body) == 12:  # transaction descriptor, outstanding requests
                descriptor = bytes(body[:8])
        if self.pos != start + total:
            raise ValueError("ALL_HEADERS headers do not fill its length")
        return descriptor

    def type_info_and_value(self, version):
        """Reads an RPC parameter's TYPE_INFO and value; returns (type name,
        value). Raises UnknownType for a type code SQL Server does not have."""
        code = self.unpack("<B")
        if code in FIXED_TYPES:
            name, fmt = FIXED_TYPES[code]
            raw = self.take(struct.calcsize(fmt))
            return name, fixed_value(name, fmt, raw)
        if code in BYTELEN_TYPES:
            return self.bytelen_value(code, version)
        if code in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
            maxlen = self.unpack("<H")
            if code in (0xA7, 0xAF, 0xE7, 0xEF) and version_at_least(version, TDS71):
                self.take(5)  # collation
            if maxlen == 0xFFFF:
                data = self.plp_value()
            else:
                size = self.unpack("<H")
                data = None if size == 0xFFFF else self.take(size)
            name = {0xA7: "varchar", 0xAF: "char", 0xE7: "nvarchar", 0xEF: "nchar", 0xA5: "varbinary", 0xAD: "binary"}[code]
            return name, decode_text(name, data)
        if code in (0x23, 0x63, 0x22):
            self.unpack("<I")
            if code != 0x22 and version_at_least(version, TDS71):
                self.take(5)  # collation
            size = self.unpack("<I")
            data = None if size == 0xFFFFFFFF else self.take(size)
            name = {0x23: "text", 0x63: "ntext", 0x22: "image"}[code]
            return name, decode_text(name, data)
        if code in (0x62, 0xF0, 0xF1, 0xF3):
            # sql_variant, CLR types, xml and table-valued parameters: SQL
            # Server takes them, the peer models none of them.
            raise PeerLimit("test peer cannot take parameters of type 0x%02X" % code)
        raise UnknownType(code)

    def bytelen_value(self, code, version):
        """A type whose TYPE_INFO holds a one-byte length (or a scale) and
        whose value is prefixed by a one-byte length; 0 is NULL."""
        name = BYTELEN_TYPES[code]
        precision = scale = 0
        if code == 0x28:  # date: no TYPE_INFO beyond the code
            pass
        elif code in (0x29, 0x2A, 0x2B):  # time, datetime2, datetimeoffset: the scale
            scale = self.unpack("<B")
            if scale > 7:
                raise ValueError("scale %d out of range" % scale)
        else:
            self.unpack("<B")  # the maximum length
            if code in (0x6A, 0x6C, 0x37, 0x3F):
                precision, scale = self.unpack("<B"), self.unpack("<B")
        size = self.unpack("<B")
        raw = self.take(size)
        if code in (0x6A, 0x6C, 0x37, 0x3F):
            name = "decimal(%d,%d)" % (precision, scale)
        elif code in (0x29, 0x2A, 0x2B):
            name = "%s(%d)" % (name, scale)
        if size == 0:
            return {0x26: "int", 0x6D: "float", 0x6E: "money", 0x6F: "datetime"}.get(code, name), None
        if code == 0x26:
            return {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}[size], int.from_bytes(raw, "little", signed=size > 1)
        if code == 0x68:
            return "bit", raw[0]
        if code == 0x6D:
            return ("float", struct.unpack("<d", raw)[0]) if size == 8 else ("real", struct.unpack("<f", raw)[0])
        if code == 0x6E:
            return ("money", money_value(raw)) if size == 8 else ("smallmoney", money_value(raw))
        if code == 0x6F:
            return ("datetime", fixed_value("datetime", "", raw)) if size == 8 else ("smalldatetime", fixed_value("smalldatetime", "", raw))
        if code == 0x24:
            return name, str(uuid.UUID(bytes_le=bytes(raw))).upper()
        if code in (0x6A, 0x6C, 0x37, 0x3F):
            unscaled = int.from_bytes(raw[1:], "little") * (1 if raw[0] else -1)
            return name, decimal.Decimal(unscaled).scaleb(-scale)
        if code == 0x28:
            return name, EPOCH_0001 + datetime.timedelta(days=int.from_bytes(raw, "little"))
        if code in (0x29, 0x2A, 0x2B):
            time_size = {0: 3, 1: 3, 2: 3, 3: 4, 4: 4, 5: 5, 6: 5, 7: 5}[scale]
            ticks = int.from_bytes(raw[:time_size], "little") * 10 ** (7 - scale)
            seconds, fraction = divmod(ticks, 10000000)
            text = "%02d:%02d:%02d.%07d" % (seconds // 3600, seconds // 60 % 60, seconds % 60, fraction)
            if code == 0x29:
                return name, text
            date = EPOCH_0001 + datetime.timedelta(days=int.from_bytes(raw[time_size:time_size + 3], "little"))
            if code == 0x2B:
                # The wire holds UTC; the literal shows the local time with its offset.
                offset = struct.unpack("<h", raw[time_size + 3:time_size + 5])[0]
                moment = datetime.datetime.combine(date, datetime.time()) + datetime.timedelta(
                    microseconds=ticks // 10 + offset * 60000000)
                local = "%s %02d:%02d:%02d.%07d" % (moment.date().isoformat(), moment.hour, moment.minute,
                                                    moment.second, ticks % 10000000)
                return name, offset_text(local, offset)
            return name, date.isoformat() + " " + text
        return name, decode_text(name, bytes(raw))

    def plp_value(self):
        total = self.unpack("<Q")
        if total == 0xFFFFFFFFFFFFFFFF:
            return None
        out = bytearray()
        while True:
            size = self.unpack("<I")
            if size == 0:
                return bytes(out)
            out += self.take(size)


class UnknownType(Exception):
    """A parameter type code that SQL Server does not know."""

    def __init__(self, code):
        super().__init__("unknown type 0x%02X" % code)
        self.code = code


class PeerLimit(Exception):
    """Something a real server answers and the peer does not model."""


# Types without TYPE_INFO beyond their code: (name, struct format).
FIXED_TYPES = {0x30: ("tinyint", "<B"), 0x32: ("bit", "<B"), 0x34: ("smallint", "<h"), 0x38: ("int", "<i"),
               0x3A: ("smalldatetime", "<HH"), 0x3B: ("real", "<f"), 0x3C: ("money", "<iI"),
               0x3D: ("datetime", "<iI"), 0x3E: ("float", "<d"), 0x7A: ("smallmoney", "<i"), 0x7F: ("bigint", "<q")}

# Types with a one-byte value length.
BYTELEN_TYPES = {0x24: "uniqueidentifier", 0x26: "int", 0x68: "bit", 0x6D: "float", 0x6E: "money",
                 0x6F: "datetime", 0x6A: "decimal", 0x6C: "numeric", 0x37: "decimal", 0x3F: "numeric",
                 0x28: "date", 0x29: "time", 0x2A: "datetime2", 0x2B: "datetimeoffset",
                 0x2F: "char", 0x27: "varchar", 0x2D: "binary", 0x25: "varbinary"}


def fixed_value(name, fmt, raw):
    if name == "datetime":
        days, ticks = struct.unpack("<iI", raw)
        return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, milliseconds=round(ticks * 1000 / 300))
    if name == "smalldatetime":
        days, minutes = struct.unpack("<HH", raw)
        return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
    if name in ("money", "smallmoney"):
        return money_value(raw)
    return struct.unpack(fmt, raw)[0]


def money_value(raw):
    """money: the high then the low 32 bits of ten-thousandths; smallmoney: 32 bits."""
    if len(raw) == 8:
        high, low = struct.unpack("<iI", raw)
        units = (high << 32) | low
    else:
        units = struct.unpack("<i", raw)[0]
    return decimal.Decimal(units).scaleb(-4)


def decode_text(name, data):
    if data is None:
        return None
    if name in ("nvarchar", "nchar", "ntext"):
        return data.decode("utf-16-le", "surrogatepass")
    if name in ("varchar", "char", "text"):
        return data.decode(SERVER_CODEPAGE)
    return bytes(data)


def login7_field(data, offset_pos):
    offset, length = struct.unpack_from("<HH", data, offset_pos)
    return data[offset:offset + 2 * length]


def decode_password(raw):
    out = bytearray()
    for b in raw:
        b ^= 0xA5
        out.append(((b << 4) & 0xF0) | (b >> 4))
    return out.decode("utf-16-le")
