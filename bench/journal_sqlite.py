"""The journal benchmark's reference: Python's sqlite3 writing a click's two
rows (a release and a selection) into the journal's event table and
committing, in WAL mode with synchronous=NORMAL, as the journal does, on the
calling thread. Writes, as a benchmark JSON file that bench_table.py reads,
the CPU time per click (JournalClickCpu/python) and the elapsed time of one
such commit (JournalCommitWall/python, median of the clicks).

    journal_sqlite.py FOLDER OUTPUT_JSON [CLICKS]"""
import json
import os
import sqlite3
import statistics
import sys
import time


def main(folder, output, clicks=20000):
    path = os.path.join(folder, "python-reference.sqlite")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA auto_vacuum = INCREMENTAL")
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute("CREATE TABLE event (id INTEGER PRIMARY KEY, t INTEGER NOT NULL, kind TEXT NOT NULL, relay INTEGER, "
               "input INTEGER, origin TEXT, word TEXT, selection TEXT NOT NULL, proven TEXT NOT NULL, "
               "status INTEGER, route TEXT, closure INTEGER)")
    db.execute("CREATE INDEX event_by_time ON event(t)")
    insert = ("INSERT INTO event (t, kind, relay, input, origin, word, selection, proven, status, route, closure) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
    walls = []
    start = time.process_time()
    for n in range(clicks):
        began = time.perf_counter_ns()
        t = time.time_ns() // 1000000
        relay = n % 5 + 1
        db.execute("BEGIN")
        db.execute(insert, (t, "release", relay, n % 4 + 1, "remote", None, "00000", "00000", None, None, None))
        db.execute(insert, (t, "select", relay, (n + 1) % 4 + 1, "remote", None, "10000", "00000", None, None, 1))
        db.execute("COMMIT")
        walls.append(time.perf_counter_ns() - began)
    cpu_us = (time.process_time() - start) * 1e6 / clicks
    wall_us = statistics.median(walls) / 1000.0
    db.close()
    print(f"python sqlite3: {cpu_us:.1f} us CPU per click, {wall_us:.1f} us per commit (median)")
    with open(output, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": [{"name": "JournalClickCpu/python", "cpu_time": cpu_us, "real_time": cpu_us,
                                   "time_unit": "us"},
                                  {"name": "JournalCommitWall/python", "cpu_time": wall_us, "real_time": wall_us,
                                   "time_unit": "us"}]}, handle, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *[int(a) for a in sys.argv[3:4]])
