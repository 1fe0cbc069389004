"""Remote control timings against the headless program on loopback, written
as Google Benchmark JSON for scripts/bench_table.py:

  BM_RemoteIdn        one *IDN? round trip (median of 2,000, per repetition)
  BM_RemotePipelined  10,000 ROUT:CLOS? queries sent at once; queries_per_second
  BM_RemoteClose      ROUT:CLOS with a query after it in the same message: the
                      answer leaves only after the last driver call, so this
                      round trip bounds the command's time to its last call

Usage: python3 bench_remote.py PATH_TO_VORNALIS OUT.json
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPETITIONS = 5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    def __init__(self, port):
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line

    def query(self, message):
        self.sock.sendall(message + b"\n")
        return self.line()


def round_trips(client, messages, count):
    times = []
    for i in range(count):
        message = messages[i % len(messages)]
        start = time.perf_counter_ns()
        client.query(message)
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times) / 1000.0


def pipelined(client, count):
    payload = b"ROUT:CLOS? (@11)\n" * count
    start = time.perf_counter()
    writer = threading.Thread(target=client.sock.sendall, args=(payload,))
    writer.start()
    for _ in range(count):
        client.line()
    elapsed = time.perf_counter() - start
    writer.join()
    return count / elapsed


def main(program, out_path):
    program = os.path.abspath(program)
    # Client and server share one core, as a test script and the instrument
    # on one lab PC do: a wake-up across cores of an idle virtual machine
    # costs tens of microseconds per hop, which would be measured instead
    # of the program (about 100 us against 13 us for the same *IDN? here).
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    port = free_port()
    folder = tempfile.TemporaryDirectory()
    env = dict(os.environ)
    env.pop("HALVEX_SIM_TRACE", None)
    # The journal stays on, as the program runs, but in the scratch folder:
    # benchmark routes do not belong in the user's own journal.
    env["XDG_DATA_HOME"] = folder.name
    process = subprocess.Popen([program, "--headless", "--remote", f"127.0.0.1:{port}",
                                "--config-dir", folder.name], cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = []
    try:
        client = Client(port)
        round_trips(client, [b"*IDN?"], 500)  # warm-up
        idn = [round_trips(client, [b"*IDN?"], 2000) for _ in range(REPETITIONS)]
        # Alternating inputs, so every command drives the card.
        close_messages = [b"ROUT:CLOS (@21);:SYST:ERR?", b"ROUT:CLOS (@23);:SYST:ERR?"]
        close = [round_trips(client, close_messages, 2000) for _ in range(REPETITIONS)]
        rate = [pipelined(client, 10000) for _ in range(REPETITIONS)]
        for name, values in (("BM_RemoteIdn", idn), ("BM_RemoteClose", close)):
            runs.append({"name": name + "_median", "aggregate_name": "median", "run_type": "aggregate",
                         "real_time": statistics.median(values), "time_unit": "us"})
        runs.append({"name": "BM_RemotePipelined", "real_time": 0, "time_unit": "us",
                     "queries_per_second": statistics.median(rate)})
    finally:
        process.terminate()
        process.wait(timeout=30)
        folder.cleanup()
    with open(out_path, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": runs}, handle, indent=1)
    for run in runs:
        print(run)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
