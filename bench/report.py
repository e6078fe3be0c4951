#!/usr/bin/env python3
"""Turns the raw timings of scripts/run-bench into the Markdown of RESULTS.md.

usage: report.py RAW.tsv RUNS "LOAD AVERAGES"

RAW.tsv lines: size, label, rows, wall seconds, peak KB; and per size one
line "size<TAB>size<TAB>pg_rows<TAB>pg_backup_bytes<TAB>mysql_rows".
"""
import collections
import os
import platform
import statistics
import subprocess
import sys


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    def version(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
        except Exception:
            return "?"
    return [
        f"- CPU: {cpu}, {os.cpu_count()} cores; memory {mem_kb // 1024} MB; kernel {platform.release()}",
        f"- {version(['pg_dump', '--version'])}; {version(['mysqldump', '--version'])}; "
        f"sqlite3 {version(['sqlite3', '--version']).split(' ')[0]}",
    ]


def main():
    raw, runs, load = sys.argv[1], sys.argv[2], sys.argv[3]
    sqlite_runs = sys.argv[4] if len(sys.argv) > 4 else runs
    times = collections.defaultdict(list)
    sizes = {}
    order = []
    with open(raw) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[1] == "size":
                sizes[parts[0]] = parts[2:]
                if parts[0] not in order:
                    order.append(parts[0])
                continue
            size, label, rows, wall, peak = parts
            times[(size, label)].append((float(wall), int(peak), int(rows)))

    def ratio(size, ours, theirs):
        # Round by round: both ran under the same conditions.
        a = [s[0] for s in times[(size, ours)]]
        b = [s[0] for s in times[(size, theirs)]]
        return statistics.median(x / y for x, y in zip(a, b))

    def med(size, label):
        samples = times[(size, label)]
        wall = statistics.median(s[0] for s in samples)
        peak = statistics.median(s[1] for s in samples)
        rows = samples[0][2]
        return wall, peak, rows, min(s[0] for s in samples), max(s[0] for s in samples)

    out = ["# Backup speed and memory", "",
           "Written by `make bench` (scripts/run-bench). Medians of "
           f"{runs} rounds ({sqlite_runs} for the SQLite file); within a round the commands run one after the other "
           "(our backup, then the other tool, for the same database), each after a "
           "`sync`. Peak RSS is "
           "`/usr/bin/time`'s maximum resident set size of the process.", "",
           "## Machine", ""] + machine() + [
           f"- load average at the end of the run: {load}", "", "## Server databases", "",
           "| rows | tool | median wall s (min-max) | rows/s | peak RSS MB | median of the round ratios |",
           "|---:|---|---:|---:|---:|---:|"]
    pairs = [("brixa-postgresql", "pg_dump-Fc"), ("brixa-mariadb", "mysqldump")]
    for size in order:
        if size == "sqlite":
            continue
        for ours, theirs in pairs:
            a = med(size, ours)
            b = med(size, theirs)
            out.append(f"| {a[2]:,} | BrixaBackup ({ours.split('-')[1]}) | {a[0]:.2f} ({a[3]:.2f}-{a[4]:.2f}) | "
                       f"{a[2] / a[0]:,.0f} | {a[1] / 1024:.1f} | **{ratio(size, ours, theirs):.2f}×** |")
            out.append(f"| {b[2]:,} | {theirs.replace('-Fc', ' -Fc')} | {b[0]:.2f} ({b[3]:.2f}-{b[4]:.2f}) | "
                       f"{b[2] / b[0]:,.0f} | {b[1] / 1024:.1f} | 1.00× |")
    if "sqlite" in sizes:
        rows, size_bytes = sizes["sqlite"][0], int(sizes["sqlite"][1])
        out += ["", f"## SQLite source ({size_bytes / 1048576:,.0f} MB file, {int(rows):,} rows)", "",
                "| tool | median wall s (min-max) | peak RSS MB | median of the round ratios to cp | to cp + sync |",
                "|---|---:|---:|---:|---:|"]
        for label, name in [("brixa-sqlite", "BrixaBackup"), ("cp", "cp"),
                            ("cp-sync", "cp, then sync of the copy"),
                            ("sqlite3-backup", "sqlite3 .backup")]:
            if ("sqlite", label) not in times:
                continue
            a = med("sqlite", label)
            to_sync = f"{ratio('sqlite', label, 'cp-sync'):.2f}×" if ("sqlite", "cp-sync") in times else "–"
            out.append(f"| {name} | {a[0]:.2f} ({a[3]:.2f}-{a[4]:.2f}) | {a[1] / 1024:.1f} | "
                       f"**{ratio('sqlite', label, 'cp'):.2f}×** | {to_sync} |")
        out += ["", "`cp` ends while its copy is still in the page cache, on its way to the disk; "
                "BrixaBackup ends once its copy is on the disk (fsync of the file and of the folder) "
                "and has passed `PRAGMA quick_check`. \"cp, then sync of the copy\" is the same copy "
                "made durable, the fair measure for a backup; `sqlite3 .backup` syncs too."]
    out += ["", "## Databases", ""]
    for size in order:
        if size == "sqlite":
            continue
        pg_rows, pg_bytes, my_rows = sizes[size]
        out.append(f"- generated with {int(size):,} rows: the PostgreSQL backup holds {int(pg_rows):,} rows "
                   f"({int(pg_bytes) / 1048576:,.0f} MB file), the MariaDB backup {int(my_rows):,} rows")
    out += ["", "## Commands", "",
            "    BrixaBackup -i pg.ini -b out-pg.sq3          # Protocol=postgresql",
            "    pg_dump -h HOST -p PORT -U USER -Fc -f out-pg.dump brixa",
            "    BrixaBackup -i my.ini -b out-my.sq3          # Protocol=mariadb",
            "    mysqldump -h HOST -P PORT -u USER --single-transaction --result-file=out-my.sql brixa",
            "    BrixaBackup -i sq.ini -b out-sq.sq3          # Protocol=sqlite",
            "    cp Brixa.sq3 out-cp.sq3",
            "    cp Brixa.sq3 out-cps.sq3 && sync out-cps.sq3",
            "    sqlite3 Brixa.sq3 \".backup 'out-backup.sq3'\"",
            "", "each under `/usr/bin/time -f '%e %M'`."]
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PROFILES.md")
    if os.path.exists(notes):
        with open(notes) as f:
            out += ["", f.read().rstrip("\n")]
    print("\n".join(out))


if __name__ == "__main__":
    main()
