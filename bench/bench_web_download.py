"""Journal downloads from the page against the headless program on loopback,
written as Google Benchmark JSON for scripts/bench_table.py:

  BM_WebDownload      GET /api/journal.csv of 1,000,000 events (or as many
                      as asked), request to
                      the last chunk read; rows_per_second (median of 3)
  BM_WebDownloadHeld  four clients each asking for that download and reading
                      none of it for 10 s; rss_growth_bytes is the program's
                      resident size then, less before they asked

The events are written into the journal's file beside the program's own
writer (SQLite's locking keeps the two apart).

Usage: python3 bench_web_download.py PATH_TO_VORNALIS OUT.json [EVENTS]
"""

import datetime
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

from loopback import connect, free_port



def resident_bytes(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def iso(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def request(port, path):
    sock = connect(port)
    sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    return sock


def download(port, path):
    """The rows of a whole download (chunked), read as fast as they come."""
    sock = request(port, path)
    data = bytearray()
    while not data.endswith(b"\r\n0\r\n\r\n"):
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("closed before the last chunk")
        data += chunk
    sock.close()
    assert data.startswith(b"HTTP/1.1 200"), bytes(data[:80])
    return data.count(b"\n") - data.count(b"\r\n")


def main(program, out_path, events):
    program = os.path.abspath(program)
    web = free_port()
    remote = free_port()
    folder = tempfile.TemporaryDirectory()
    journal = os.path.join(folder.name, "journal.sqlite")
    env = dict(os.environ)
    env.pop("HALVEX_SIM_TRACE", None)
    env["XDG_DATA_HOME"] = folder.name
    process = subprocess.Popen([program, "--headless", "--remote", f"127.0.0.1:{remote}", "--journal", journal,
                                "--web", f"127.0.0.1:{web}"], cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = []
    try:
        connect(web).close()
        deadline = time.monotonic() + 60
        while not os.path.exists(journal) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(1)
        start = int(time.time() * 1000) - 2 * 24 * 3600 * 1000
        db = sqlite3.connect(journal, timeout=30)
        db.executemany("INSERT INTO event(t, kind, relay, input, word, selection, proven) "
                       "VALUES (?, 'readback', 2, 3, 'OK', '03000', '01000')",
                       ((start + i * 100,) for i in range(events)))
        db.commit()
        db.close()
        path = f"/api/journal.csv?from={iso(start)}&to={iso(start + events * 100)}"
        rates = []
        for _ in range(3):
            began = time.perf_counter()
            rows = download(web, path)
            rates.append(rows / (time.perf_counter() - began))
            assert rows == events + 1, rows
        runs.append({"name": "BM_WebDownload_median", "aggregate_name": "median", "run_type": "aggregate",
                     "real_time": 0, "time_unit": "ms", "rows_per_second": statistics.median(rates)})
        before = resident_bytes(process.pid)
        held = [request(web, path) for _ in range(4)]
        time.sleep(10)
        growth = resident_bytes(process.pid) - before
        for sock in held:
            sock.close()
        runs.append({"name": "BM_WebDownloadHeld", "run_type": "iteration", "real_time": 0, "time_unit": "ms",
                     "rss_growth_bytes": growth})
    finally:
        process.terminate()
        process.wait(timeout=30)
        folder.cleanup()
    with open(out_path, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": runs}, handle, indent=1)
    for run in runs:
        print(run)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000)
