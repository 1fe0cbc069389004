"""The resident memory of a headless station driven for a long time, written
as Google Benchmark JSON for scripts/bench_table.py:

  BM_HeadlessMemory  300,000 remote closes (alternating inputs, so each one
                     drives the card) against the headless program with the
                     journal off; rss_growth_bytes is the resident size at the
                     end less the size after the first 10,000

Usage: python3 bench_headless_memory.py PATH_TO_VORNALIS OUT.json [CLOSES]
"""

import json
import os
import subprocess
import sys
import tempfile
import threading

from loopback import connect, free_port

WARM_UP = 10_000
BATCH = 5_000


def resident_bytes(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def closes(sock, count):
    """Sends `count` closes, each followed by a query so that its answer marks
    it done, in batches; waits for every answer."""
    sent = 0
    while sent < count:
        n = min(BATCH, count - sent)
        payload = b"".join(b"ROUT:CLOS (@2%d);:ROUT:CLOS:STAT?\n" % (1 + 2 * ((sent + i) % 2)) for i in range(n))
        writer = threading.Thread(target=sock.sendall, args=(payload,))
        writer.start()
        answers = 0
        buffer = b""
        while answers < n:
            chunk = sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("closed")
            answers += chunk.count(b"\n")
        writer.join()
        sent += n


def main(program, out_path, total):
    port = free_port()
    folder = tempfile.TemporaryDirectory()
    env = dict(os.environ)
    env.pop("HALVEX_SIM_TRACE", None)
    process = subprocess.Popen([program, "--headless", "--no-journal", "--remote", f"127.0.0.1:{port}",
                                "--config-dir", folder.name], cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sock = connect(port, timeout=30, nodelay=False)
        closes(sock, WARM_UP)
        before = resident_bytes(process.pid)
        closes(sock, total - WARM_UP)
        after = resident_bytes(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=30)
        folder.cleanup()
    run = {"name": "BM_HeadlessMemory", "real_time": 0, "time_unit": "us", "closes": total,
           "rss_after_warm_up_bytes": before, "rss_growth_bytes": after - before}
    with open(out_path, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": [run]}, handle, indent=1)
    print(run)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 300_000)
