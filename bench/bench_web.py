"""Web timings against the headless program on loopback, written as Google
Benchmark JSON for scripts/bench_table.py:

  BM_WebMetrics       GET /metrics on a kept-alive connection: request sent to
                      the whole answer read (median of 1,000, per repetition)
  BM_WebStreamChange  a selection over SCPI (alternating inputs, so each one
                      changes the state) to the state event that shows it on
                      an open /api/events stream (median of 300, per
                      repetition); the SCPI line's own trip is part of it

Usage: python3 bench_web.py PATH_TO_VORNALIS OUT.json
"""

import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from loopback import connect, free_port

REPETITIONS = 5


def metrics_round_trips(port, count):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    times = []
    for _ in range(count):
        start = time.perf_counter_ns()
        connection.request("GET", "/metrics")
        response = connection.getresponse()
        body = response.read()
        times.append(time.perf_counter_ns() - start)
        assert response.status == 200 and body.startswith(b"# HELP"), response.status
    connection.close()
    return statistics.median(times) / 1000.0


class Stream:
    def __init__(self, port):
        self.sock = connect(port)
        self.sock.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.buffer = b""
        self.event()  # the answer's head and the first state

    def event(self):
        while b"\n\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("stream closed")
            self.buffer += chunk
        frame, _, self.buffer = self.buffer.partition(b"\n\n")
        return frame


def stream_latencies(stream, scpi, count):
    times = []
    for i in range(count):
        channel = b"(@21)" if i % 2 else b"(@23)"
        selected = 1 if i % 2 else 3
        # Let the previous selection's readback go by first.
        time.sleep(0.25)
        stream.buffer = b""
        scpi.setblocking(False)
        try:
            while scpi.recv(65536):
                pass
        except BlockingIOError:
            pass
        scpi.setblocking(True)
        start = time.perf_counter_ns()
        scpi.sendall(b"ROUT:CLOS " + channel + b"\n")
        while True:
            frame = stream.event()
            if frame.startswith(b"event: state"):
                state = json.loads(frame.partition(b"data: ")[2])
                if state["switches"][1]["selected"] == selected:
                    break
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times) / 1000.0


def main(program, out_path):
    program = os.path.abspath(program)
    web = free_port()
    remote = free_port()
    folder = tempfile.TemporaryDirectory()
    env = dict(os.environ)
    env.pop("HALVEX_SIM_TRACE", None)
    env["XDG_DATA_HOME"] = folder.name
    process = subprocess.Popen([program, "--headless", "--remote", f"127.0.0.1:{remote}",
                                "--web", f"127.0.0.1:{web}"], cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = []
    try:
        connect(web).close()
        scpi = connect(remote)
        metrics_round_trips(web, 200)  # warm-up
        metrics = [metrics_round_trips(web, 1000) for _ in range(REPETITIONS)]
        stream = Stream(web)
        changes = [stream_latencies(stream, scpi, 60) for _ in range(REPETITIONS)]
        for name, values in (("BM_WebMetrics", metrics), ("BM_WebStreamChange", changes)):
            runs.append({"name": name + "_median", "aggregate_name": "median", "run_type": "aggregate",
                         "real_time": statistics.median(values), "time_unit": "us"})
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
