#!/usr/bin/env python3
"""Turns the raw timings of scripts/run-bench-restore into the Markdown of
the "Restore" section of RESULTS.md.

usage: restore_report.py RAW.tsv RUNS "LOAD AVERAGES"

RAW.tsv lines as scripts/run-bench writes them (bench/report.py): KEY is
"rows:N"; the facts are SERVER_rows, SERVER_backup_bytes and
SERVER_largest_value per server. A run with BENCH_BASELINE adds the labels
brixa-SERVER-before and the fact "build info baseline PATH".
"""
import statistics
import sys

from report import read, version

# Our restore into each server and the tools it is compared with, with the
# goal for the ratio of our wall time to theirs.
GROUPS = [
    ("postgresql", "PostgreSQL", [("pg_restore", "pg_restore --data-only --single-transaction", 1.0),
                                  ("pgloader", "pgloader (the backup file, data only)", 0.25)]),
    ("mariadb", "MariaDB", [("mysql", "mysql < mysqldump --no-create-info", 1.0)]),
    ("firebird", "Firebird", [("gbak", "gbak -c of a gbak -b backup", 1.0)]),
]

# Peak RSS goal: this many MB and twice the largest value.
BASE_MB = 64


def main():
    raw, runs, load = sys.argv[1], sys.argv[2], sys.argv[3]
    times, facts, order = read(raw)
    baseline = facts.get("build", {}).get("baseline")

    def walls(key, label):
        return [s[0] for s in times[(key, label)]]

    def ratios(key, ours, theirs):
        return [a / b for a, b in zip(walls(key, ours), walls(key, theirs))]

    def med(key, label):
        samples = times[(key, label)]
        loads = [s[3] for s in samples if s[3] is not None]
        return (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples),
                min(s[0] for s in samples), max(s[0] for s in samples),
                f"{min(loads):.1f}-{max(loads):.1f}" if loads else "?")

    out = ["## Restore", "",
           "Written by `make bench` (scripts/run-bench-restore). The row-heavy profile (above); "
           "BrixaBackup's backup of the server's database is put back by BrixaRestore into a new "
           "empty application database of the same kind (the schema with its keys and indexes, "
           "the version record `param` ParNr=1); the other tools load the same data into the same "
           "schema without the version record, which their data brings along. Within a round the "
           "commands run one after the other, each into a new target and after a `sync`; after "
           f"each, every table's row count in the target must equal the source's. Medians of {runs} "
           "rounds; the ratio is the median of the round-by-round ratios of the wall times "
           "(lowest-highest). The memory goal is a peak RSS of at most "
           f"{BASE_MB} MB + 2 × the largest single value.", "",
           f"- {version(['pg_restore', '--version'])}; {version(['pgloader', '--version'])}; "
           f"{version(['mysql', '--version'])}; {version(['gbak', '-z'])}",
           f"- load average at the end of the run: {load}"]
    if baseline:
        out += [f"- each round also ran the baseline build `{baseline}` (\"before\"), the two "
                "taking turns at going first; \"new/before\" is the median of the round ratios."]
    out += ["", "| rows | server | tool | median wall s (min-max) | rows/s | peak RSS MB | load | "
            "ratio to the tool | goal |",
            "|---:|---|---|---:|---:|---:|---:|---:|---|"]
    for key in [k for k in order if k.startswith("rows:")]:
        fact = facts[key]
        for server, name, others in GROUPS:
            ours = "brixa-" + server
            if (key, ours) not in times:
                continue
            rows = int(fact[server + "_rows"])
            largest = int(fact.get(server + "_largest_value") or 0)
            rss_goal = BASE_MB + 2 * largest / 1048576

            def line(label, tool, cell, goal):
                m = med(key, label)
                out.append(f"| {rows:,} | {name} | {tool} | {m[0]:.2f} ({m[2]:.2f}-{m[3]:.2f}) | "
                           f"{rows / m[0]:,.0f} | {m[1] / 1024:.1f} | {m[4]} | {cell} | {goal} |")

            for label, suffix in [(ours, ""), (ours + "-before", " before")]:
                if (key, label) not in times:
                    continue
                rss = med(key, label)[1] / 1024
                rss_verdict = f"RSS ≤ {rss_goal:.0f} MB: {'met' if rss <= rss_goal else 'missed'}"
                for theirs, tool, goal in others:
                    r = ratios(key, label, theirs)
                    cell = f"**{statistics.median(r):.2f}×** ({min(r):.2f}-{max(r):.2f}) to {theirs}"
                    verdict = "met" if statistics.median(r) <= goal else "missed"
                    line(label, "BrixaRestore" + suffix, cell,
                         f"≤ {goal:.2f}×: {verdict}; {rss_verdict}")
                if suffix == "" and (key, ours + "-before") in times:
                    r = ratios(key, ours, ours + "-before")
                    line(label, "BrixaRestore", f"**{statistics.median(r):.2f}×** "
                         f"({min(r):.2f}-{max(r):.2f}) to BrixaRestore before", "new/before")
            for theirs, tool, _ in others:
                line(theirs, tool, "1.00×", "")
    out += ["", "Databases: " + "; ".join(
        f"{int(k.split(':')[1]):,} rows generated: " + ", ".join(
            f"{s} {int(facts[k][s + '_rows']):,} rows, "
            f"{int(facts[k][s + '_backup_bytes']) / 1048576:,.0f} MB backup file, largest value "
            f"{int(facts[k].get(s + '_largest_value') or 0) / 1024:,.0f} KB"
            for s, _, _ in GROUPS if s + "_rows" in facts[k])
        for k in order if k.startswith("rows:")) + ".", "",
        "Commands:", "",
        "    BrixaRestore -i target.ini backup.sq3                 # Protocol=postgresql / mariadb / firebird",
        "    pg_restore -h HOST -p PORT -U USER --data-only --single-transaction -d target brixa.dump",
        "    pgloader restore.load   # FROM sqlite://backup.sq3 INTO postgresql://.../target",
        "                            # WITH data only, create no tables, create no indexes,",
        "                            #      reset no sequences, include no drop",
        "    mysql -h HOST -P PORT -u USER target < brixa.sql      # mysqldump --single-transaction --no-create-info",
        "    gbak -c brixa.fbk HOST/PORT:/path/target.fdb          # gbak -b HOST/PORT:/path/brixa.fdb brixa.fbk"]
    print("\n".join(out))


if __name__ == "__main__":
    main()
