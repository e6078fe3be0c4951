"""How the test peer cuts a batch into statements, as SQL Server parses one.

T-SQL needs no separator between statements: "SELECT @@SPID USE [db]",
statements on lines of their own and statements ended by ";" are all one
batch of several statements. The peer has no grammar, only the patterns of
the statements it answers (tds_statements.HANDLERS), so it cuts the batch
where a statement may begin (after ";" and before a statement keyword that
stands outside string literals, quoted names, comments and parentheses) and
takes, at each point, the shortest piece that one of its patterns matches:
a keyword inside a statement ("UPDATE t SET", "DROP TABLE IF EXISTS") is
passed over only while the piece before it is no statement yet, so that a
pattern's free part never runs on into the next statement ("CREATE TABLE
t (...) INSERT ...", "SELECT a FROM t SELECT b FROM u"). When a piece
matches none, the whole batch is refused before any statement runs, as SQL
Server refuses a batch that does not compile, with an error that names the
statement the peer cannot parse.
"""

import re

from tds_errors import SqlError

# Words that begin a T-SQL statement.
STATEMENT_WORDS = {
    "alter", "begin", "commit", "create", "dbcc", "declare", "delete", "drop", "exec", "execute", "if", "insert",
    "merge", "print", "raiserror", "readtext", "return", "rollback", "save", "select", "set", "throw", "truncate",
    "update", "use", "waitfor", "while", "with",
}

_QUOTES = {"'": "'", '"': '"', "[": "]"}


def _closing(sql, start, close):
    """The index just past the quoted part that opens at `start`; a doubled
    closing character stands for itself."""
    i = start + 1
    while True:
        j = sql.find(close, i)
        if j < 0:
            raise SqlError(105, "Unclosed quotation mark after the character string '%s'." % sql[start + 1:], 15)
        if sql.startswith(close * 2, j):
            i = j + 2
            continue
        return j + 1


def scan(sql):
    """The text with comments blanked out, the positions where a statement
    may begin and the positions of top-level ";"."""
    text = list(sql)
    starts, semicolons = [], []
    depth, i, n = 0, 0, len(sql)
    previous = ""  # the last character that is not blank
    while i < n:
        c = sql[i]
        if c in _QUOTES:
            i = _closing(sql, i, _QUOTES[c])
            previous = c
            continue
        if sql.startswith("--", i):
            end = sql.find("\n", i)
            end = n if end < 0 else end
            text[i:end] = " " * (end - i)
            i = end
            continue
        if sql.startswith("/*", i):
            end = sql.find("*/", i + 2)
            if end < 0:
                raise SqlError(113, "Missing end comment mark '*/'.", 15)
            text[i:end + 2] = " " * (end + 2 - i)
            i = end + 2
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == ";" and depth == 0:
            semicolons.append(i)
        elif c.isalpha() or c == "_":
            m = re.match(r"\w+", sql[i:])
            word = m.group(0)
            if depth == 0 and word.lower() in STATEMENT_WORDS and previous not in ("@", ".", "#"):
                starts.append(i)
            previous = word[-1]
            i += len(word)
            continue
        if not c.isspace():
            previous = c
        i += 1
    return "".join(text), starts, semicolons


def normalise(piece):
    """One blank between words, outside literals and quoted names."""
    parts = re.split(r"('(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\[(?:[^\]]|\]\])*\])", piece)
    for k in range(0, len(parts), 2):
        parts[k] = re.sub(r"\s+", " ", parts[k])
    return "".join(parts).strip()


def split_batch(sql, handlers):
    """[(handler, match)] for each statement of `sql`, in order; raises
    SqlError for a batch in which some piece is no statement the peer knows."""
    text, starts, semicolons = scan(sql)
    n = len(text)
    statements = []
    p = 0
    while True:
        while p < n and (text[p].isspace() or text[p] == ";"):
            p += 1
        if p >= n:
            return statements
        stop = next((s for s in semicolons if s >= p), n)
        ends = sorted({s for s in starts if p < s < stop} | {stop})
        for end in ends:
            piece = normalise(text[p:end])
            found = _match(piece, handlers)
            if found:
                statements.append(found)
                p = end
                break
        else:
            words = normalise(text[p:stop]).split()
            rest = " ".join(words)
            rest = rest if len(rest) <= 120 else rest[:117] + "..."
            raise SqlError(102, "Incorrect syntax near '%s'. (The test peer has no statement that begins this "
                           "part of the batch: '%s'.)" % (words[-1] if words else "", rest), 15)


def _match(piece, handlers):
    for pattern, handler in handlers:
        match = re.fullmatch(pattern, piece, re.IGNORECASE)
        if match and all(_contained(group) for group in match.groups()):
            return handler, match
    return None


def _contained(group):
    """Whether a pattern's captured part stays inside one statement: its
    parentheses balanced and no statement keyword outside them but as its
    first word (a pattern's free part, as CREATE TABLE's column list, must
    not take in the text of the statements that follow)."""
    if not group:
        return True
    bare = re.sub(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\[(?:[^\]]|\]\])*\]", "''", group)
    depth = 0
    for k, token in enumerate(re.finditer(r"[()]|[@#.]?\w+", bare)):
        word = token.group(0)
        if word == "(":
            depth += 1
        elif word == ")":
            depth -= 1
            if depth < 0:
                return False
        elif depth == 0 and k > 0 and word.lower() in STATEMENT_WORDS:
            return False
    return depth == 0
