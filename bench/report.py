#!/usr/bin/env python3
"""Turns the raw timings of scripts/run-bench into the Markdown of RESULTS.md.

usage: report.py RAW.tsv RUNS "LOAD AVERAGES" [SQLITE_RUNS]

RAW.tsv lines, tab-separated:
  KEY LABEL ROWS WALL_SECONDS PEAK_KB [LOAD]   one command's run
  KEY info NAME VALUE                          a fact about KEY's databases
KEY is "rows:N", "blobs:N" or "large:N" (the profile and the rows generated) or
"sqlite"; the facts are SERVER_rows, SERVER_backup_bytes and
SERVER_server_bytes per server, sq_rows and sq_bytes for the SQLite file.
A run with BENCH_BASELINE adds the labels brixa-SERVER-before and
brixa-sqlite-before (the baseline binary's runs) and the fact
"build info baseline PATH"; the tables then show the baseline's rows and
the ratio of this build to it ("new/before").
"""
import collections
import os
import platform
import statistics
import subprocess
import sys

PROFILES = [
    ("rows", "Row-heavy profile",
     "Narrow rows: 45 % in `bauteilbewegung`, 20 % in `historie`, 10 % each in `bestellen`, "
     "`bauteilkiste` and `projektpos`, 2 % each in `bauteil` and `bauteilvariante`, 1 % in `adr`, "
     "10 rows in each other table; every column filled with a short value of its type; "
     "3 pictures of 40-56 KB in `foto` per 4,000 rows."),
    ("blobs", "BLOB-heavy profile",
     "Rows spread as an inventory grows, nullable texts mostly empty, one BLOB of 10-500 KB "
     "in `foto` per 1,000 rows."),
    ("large", "Large-value profile",
     "The BLOB-heavy profile with values of scanned documents in its first rows: a picture of "
     "150 MiB and a text of 60 MiB on PostgreSQL, a picture of 100 MiB on MariaDB and Firebird; "
     "the TDS test peer's fixture tables with a picture of 50 MiB (an `image`), read as SQL Server "
     "and as Sybase. "
     "The peak RSS is what counts."),
]

# Our backup of each server and the tool it is compared with.
PAIRS = [
    ("brixa-postgresql", "BrixaBackup (PostgreSQL)", "pg_dump-Fc", "pg_dump -Fc"),
    ("brixa-mariadb", "BrixaBackup (MariaDB)", "mysqldump", "mysqldump --single-transaction"),
    ("brixa-firebird", "BrixaBackup (Firebird)", "gbak-b", "gbak -b"),
    # The TDS test peer (large-value profile only): no tool to compare with.
    ("brixa-tds", "BrixaBackup (TDS test peer)", None, None),
    ("brixa-sybase", "BrixaBackup (TDS test peer as Sybase)", None, None),
]


def version(cmd):
    try:
        result = subprocess.run(cmd, capture_output=True, text=True)
        return (result.stdout + result.stderr).strip().splitlines()[0]
    except Exception:
        return "?"


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    return [
        f"- CPU: {cpu}, {os.cpu_count()} cores; memory {mem_kb // 1024} MB; kernel {platform.release()}",
        f"- {version(['pg_dump', '--version'])}; {version(['mysqldump', '--version'])}; "
        f"{version(['gbak', '-z']).replace('gbak:', '')}; "
        f"sqlite3 {version(['sqlite3', '--version']).split(' ')[0]}",
    ]


def read(raw):
    times = collections.defaultdict(list)
    facts = collections.defaultdict(dict)
    order = []
    with open(raw) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            key = parts[0]
            if key not in order:
                order.append(key)
            if parts[1] == "info":
                facts[key][parts[2]] = parts[3]
            else:
                load = float(parts[5]) if len(parts) > 5 else None
                times[(key, parts[1])].append((float(parts[3]), int(parts[4]), int(parts[2]), load))
    return times, facts, order


def main():
    raw, runs, load = sys.argv[1], sys.argv[2], sys.argv[3]
    sqlite_runs = sys.argv[4] if len(sys.argv) > 4 else runs
    times, facts, order = read(raw)

    def round_ratios(key, ours, theirs):
        # Round by round: both ran under the same conditions.
        a = [s[0] for s in times[(key, ours)]]
        b = [s[0] for s in times[(key, theirs)]]
        return [x / y for x, y in zip(a, b)]

    def ratio(key, ours, theirs):
        return statistics.median(round_ratios(key, ours, theirs))

    baseline = facts.get("build", {}).get("baseline")

    def new_to_before(key, ours):
        """The cell "new/before" of our row: wall time (median of the round
        ratios, lowest-highest) and median peak RSS, this build to the
        baseline."""
        before = ours + "-before"
        if (key, before) not in times:
            return "–"
        r = round_ratios(key, ours, before)
        rss = med(key, ours)[1] / med(key, before)[1]
        return f"**{statistics.median(r):.2f}×** ({min(r):.2f}-{max(r):.2f}); RSS {rss:.2f}×"

    def med(key, label):
        samples = times[(key, label)]
        wall = statistics.median(s[0] for s in samples)
        peak = statistics.median(s[1] for s in samples)
        rows = samples[0][2]
        loads = [s[3] for s in samples if s[3] is not None]
        load_text = f"{min(loads):.1f}-{max(loads):.1f}" if loads else "?"
        return wall, peak, rows, min(s[0] for s in samples), max(s[0] for s in samples), load_text

    out = ["# Backup speed and memory", "",
           "Written by `make bench` (scripts/run-bench). Medians of "
           f"{runs} rounds ({sqlite_runs} for the SQLite file); within a round the commands run one after the other "
           "(our backup, then the other tool, for the same database), each after a "
           "`sync`. Peak RSS is "
           "`/usr/bin/time`'s maximum resident set size of the process; the load is the "
           "1-minute load average as each command started (lowest-highest over the rounds).", "",
           "## Machine", ""] + machine() + [
           f"- load average at the end of the run: {load}"]
    if baseline:
        out[4:4] = [f"Each round also ran the baseline build `{baseline}` (BENCH_BASELINE, "
                    "\"before\") on the same database right beside this build's BrixaBackup, the "
                    "two taking turns at going first. \"new/before\" is this build's wall time "
                    "over the baseline's, the median of the round ratios (lowest-highest), and "
                    "the ratio of the median peak RSS. The two builds' backups of every database "
                    "were the same, value by value (scripts/compare-backups; the SQLite file's "
                    "copies byte by byte).", ""]
    extra_head = " new/before |" if baseline else ""
    extra_rule = "---:|" if baseline else ""

    for profile, title, description in PROFILES:
        keys = [k for k in order if k.startswith(profile + ":")]
        if not keys:
            continue
        out += ["", f"## {title}", "", description, "",
                "| rows | tool | median wall s (min-max) | rows/s | peak RSS MB | load | median of the round ratios |"
                + extra_head,
                "|---:|---|---:|---:|---:|---:|---:|" + extra_rule]
        for key in keys:
            for ours, our_name, theirs, their_name in PAIRS:
                if (key, ours) not in times or (theirs and (key, theirs) not in times):
                    continue
                lines = [(ours, our_name, f"**{ratio(key, ours, theirs):.2f}×**" if theirs else "–",
                          new_to_before(key, ours))]
                if (key, ours + "-before") in times:
                    lines.append((ours + "-before", our_name.replace("BrixaBackup", "BrixaBackup before"),
                                  f"{ratio(key, ours + '-before', theirs):.2f}×" if theirs else "–", "1.00×"))
                if theirs:
                    lines.append((theirs, their_name, "1.00×", ""))
                for label, name, cell, versus in lines:
                    a = med(key, label)
                    out.append(f"| {a[2]:,} | {name} | {a[0]:.2f} ({a[3]:.2f}-{a[4]:.2f}) | "
                               f"{a[2] / a[0]:,.0f} | {a[1] / 1024:.1f} | {a[5]} | {cell} |"
                               + (f" {versus} |" if baseline else ""))

    if ("sqlite", "brixa-sqlite") in times:
        size_bytes = int(facts["sqlite"].get("sq_bytes", 0))
        rows = int(facts["sqlite"].get("sq_rows", 0))
        out += ["", f"## SQLite source ({size_bytes / 1048576:,.0f} MB file, {rows:,} rows)", "",
                "| tool | median wall s (min-max) | peak RSS MB | load | median of the round ratios to cp | to cp + sync |"
                + extra_head,
                "|---|---:|---:|---:|---:|---:|" + extra_rule]
        for label, name in [("brixa-sqlite", "BrixaBackup"), ("brixa-sqlite-before", "BrixaBackup before"),
                            ("cp", "cp"), ("cp-sync", "cp, then sync of the copy"),
                            ("sqlite3-backup", "sqlite3 .backup")]:
            if ("sqlite", label) not in times:
                continue
            a = med("sqlite", label)
            to_sync = f"{ratio('sqlite', label, 'cp-sync'):.2f}×" if ("sqlite", "cp-sync") in times else "–"
            versus = {"brixa-sqlite": new_to_before("sqlite", label), "brixa-sqlite-before": "1.00×"}
            out.append(f"| {name} | {a[0]:.2f} ({a[3]:.2f}-{a[4]:.2f}) | {a[1] / 1024:.1f} | {a[5]} | "
                       f"**{ratio('sqlite', label, 'cp'):.2f}×** | {to_sync} |"
                       + (f" {versus.get(label, '')} |" if baseline else ""))
        out += ["", "`cp` ends while its copy is still in the page cache, on its way to the disk; "
                "BrixaBackup ends once its copy is on the disk (fsync of the file and of the folder) "
                "and has passed `PRAGMA quick_check`. \"cp, then sync of the copy\" is the same copy "
                "made durable, the fair measure for a backup; `sqlite3 .backup` syncs too."]

    out += ["", "## Databases", ""]
    servers = [("postgresql", "PostgreSQL"), ("mariadb", "MariaDB"), ("firebird", "Firebird"),
               ("tds", "TDS test peer"), ("sybase", "TDS test peer as Sybase")]
    for key in order:
        if ":" not in key:  # the SQLite file and the build's facts
            continue
        profile, size = key.split(":")
        fact = facts[key]
        parts = []
        for server, name in servers:
            if f"{server}_rows" not in fact:
                continue
            text = f"{name} {int(fact[server + '_rows']):,} rows"
            details = []
            if f"{server}_server_bytes" in fact and fact[f"{server}_server_bytes"] not in ("", "NULL"):
                details.append(f"{int(fact[server + '_server_bytes']) / 1048576:,.0f} MB on the server")
            if f"{server}_backup_bytes" in fact:
                details.append(f"{int(fact[server + '_backup_bytes']) / 1048576:,.0f} MB backup file")
            parts.append(text + (f" ({', '.join(details)})" if details else ""))
        title = dict((p, t) for p, t, _ in PROFILES)[profile]
        out.append(f"- {title}, generated with {int(size):,} rows: " + "; ".join(parts))

    out += ["", "## Commands", "",
            "    BrixaBackup -i postgresql.ini -b out.sq3     # Protocol=postgresql",
            "    pg_dump -h HOST -p PORT -U USER -Fc -f out-pg.dump brixa",
            "    BrixaBackup -i mariadb.ini -b out.sq3        # Protocol=mariadb",
            "    mysqldump -h HOST -P PORT -u USER --single-transaction --max-allowed-packet=1G --result-file=out-my.sql brixa",
            "    BrixaBackup -i firebird.ini -b out.sq3       # Protocol=firebird-3.0;2;x;UTF8",
            "    gbak -b HOST/PORT:/path/brixa.fdb out-fb.fbk  # user and password from ISC_USER, ISC_PASSWORD",
            "    BrixaBackup -i tds.ini -b out.sq3            # Protocol=FreeTDS_MsSQL>=2005, the TDS test peer",
            "    BrixaBackup -i sybase.ini -b out.sq3         # Protocol=FreeTDS_Sybase-15;6;x;UTF-8, the same peer at TDS 5.0",
            "    BrixaBackup -i sqlite.ini -b out-sq.sq3      # Protocol=sqlite",
            "    cp Brixa.sq3 out-cp.sq3",
            "    cp Brixa.sq3 out-cps.sq3 && sync out-cps.sq3",
            "    sqlite3 Brixa.sq3 \".backup 'out-backup.sq3'\""]
    if baseline:
        out += [f"    {baseline} -i ... -b out-before.sq3   # beside each BrixaBackup run, the same INI file"]
    out += ["", "each under `/usr/bin/time -f '%e %M'`. Every server and client runs on this machine, "
            "over TCP on 127.0.0.1."]
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PROFILES.md")
    if os.path.exists(notes):
        with open(notes) as f:
            out += ["", f.read().rstrip("\n")]
    print("\n".join(out))


if __name__ == "__main__":
    main()
