"""Remote control timings against the headless program on loopback, written
as Google Benchmark JSON for scripts/bench_table.py:

  BM_RemoteIdn        one *IDN? round trip (median of 2,000, per repetition)
  BM_RemotePipelined  10,000 ROUT:CLOS? queries sent at once; queries_per_second
  BM_RemoteCloseNoJournal  the same with the journal off (the answer of a
                      close waits for the journal's commit when it is on)
  BM_RemoteClose      ROUT:CLOS with a query after it in the same message: the
                      answer leaves only after the last driver call, so this
                      round trip bounds the command's time to its last call
  BM_RemoteEcho       the same round trip against a plain loopback echo server
                      (a Python process of its own on the same core), measured
                      in the same run, to set *IDN? beside it
  BM_RemoteProven     "ROUT:CLOS (@2k);*OPC?" on the simulated card with its
                      10 ms settle time: each answer comes once a readback has
                      proven the switch; median round trip and
                      switchings_per_second
  BM_RemoteCloseLockHeld  BM_RemoteClose by a client that holds the
                      station's lock (SYST:LOCK:REQ?), in the same run
  BM_Vxi11Idn         *IDN? through VXI-11 (device_write then device_read,
                      two RPC round trips, by a minimal client of this file
                      so that a VISA library's own cost is not measured), in
                      the same run as BM_RemoteIdn; needs port 111 (root) or
                      rpcbind, else left out
  BM_RemoteNonReader  a client sends a 64 KiB line of label queries (20 labels
                      of 1,000 characters each, 20 kB an answer) and never
                      reads: rss_growth_bytes of the server while it holds
                      them, and the slowest of 200 *IDN? round trips of
                      another client meanwhile (real_time, ms)

Usage: python3 bench_remote.py PATH_TO_VORNALIS OUT.json
"""

import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from bench_headless_memory import resident_bytes
from loopback import connect, free_port

REPETITIONS = 5


class Client:
    def __init__(self, port):
        self.sock = connect(port)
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


def loopback_port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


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


class Vxi11Client:
    """The least a VXI-11 client does: a link, then a write and a read per
    query, each one RPC call over TCP with its record marking."""

    def __init__(self):
        with socket.create_connection(("127.0.0.1", 111), timeout=10) as mapper:
            mapper.sendall(self.marked(self.call(1, 100000, 2, 3, struct.pack(">IIII", 395183, 1, 6, 0))))
            port = struct.unpack(">I", self.reply(mapper)[-4:])[0]
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.xid = 1
        name = b"inst0"
        answer = self.rpc(10, struct.pack(">iiII", 1, 0, 0, len(name)) + name + b"\0" * (-len(name) % 4))
        self.link = struct.unpack(">i", answer[4:8])[0]

    @staticmethod
    def call(xid, program, version, procedure, arguments):
        return struct.pack(">IIIIIIIIII", xid, 0, 2, program, version, procedure, 0, 0, 0, 0) + arguments

    @staticmethod
    def marked(record):
        return struct.pack(">I", 0x80000000 | len(record)) + record

    @staticmethod
    def reply(sock):
        record = b""
        while True:
            header = sock.recv(4, socket.MSG_WAITALL)
            (word,) = struct.unpack(">I", header)
            record += sock.recv(word & 0x7FFFFFFF, socket.MSG_WAITALL)
            if word & 0x80000000:
                # xid, REPLY, accepted, AUTH_NONE verifier, SUCCESS: 24 bytes
                return record[24:]

    def rpc(self, procedure, arguments):
        self.xid += 1
        self.sock.sendall(self.marked(self.call(self.xid, 395183, 1, procedure, arguments)))
        return self.reply(self.sock)

    def query(self, message):
        data = message + b"\n"
        self.rpc(11, struct.pack(">iIIiI", self.link, 10000, 10000, 8, len(data)) + data + b"\0" * (-len(data) % 4))
        answer = self.rpc(12, struct.pack(">iIIIii", self.link, 1024, 10000, 10000, 0, 0))
        length = struct.unpack(">I", answer[8:12])[0]
        return answer[12:12 + length]


def echo_server(port):
    """Sends back whatever comes, until the client goes."""
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with connection:
            while True:
                data = connection.recv(65536)
                if not data:
                    return
                connection.sendall(data)


def echo_round_trips():
    port = free_port()
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--echo", str(port)])
    try:
        client = Client(port)
        round_trips(client, [b"*IDN?"], 500)  # warm-up
        medians = [round_trips(client, [b"*IDN?"], 2000) for _ in range(REPETITIONS)]
        client.sock.close()
    finally:
        server.wait(timeout=30)
    return medians


def proven_switchings(client, count):
    """Median round trip in microseconds and switchings per second of closes
    that each wait for their proof."""
    messages = [b"ROUT:CLOS (@21);*OPC?", b"ROUT:CLOS (@23);*OPC?"]
    times = []
    start = time.perf_counter()
    for i in range(count):
        began = time.perf_counter_ns()
        answer = client.query(messages[i % 2])
        times.append(time.perf_counter_ns() - began)
        if answer != b"1":
            raise RuntimeError(f"*OPC? answered {answer!r}")
    elapsed = time.perf_counter() - start
    error = client.query(b"SYST:ERR?")
    if not error.startswith(b"0,"):
        raise RuntimeError(f"a close was not proven in time: {error!r}")
    return statistics.median(times) / 1000.0, count / elapsed


def non_reader(program, env, folder):
    """What a client that does not read costs the server and the others."""
    port = free_port()
    process = subprocess.Popen([program, "--headless", "--no-journal", "--remote", f"127.0.0.1:{port}",
                                "--config-dir", folder], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other = Client(port)
        label = b"L" * 1000
        answer = other.query(b'ROUT:LAB "%s",(@11:14,21:24,31:34,41:44,51:54);SYST:ERR?' % label)
        if not answer.startswith(b"0,"):
            raise RuntimeError(f"labels refused: {answer!r}")
        round_trips(other, [b"*IDN?"], 500)  # warm-up
        before = resident_bytes(process.pid)
        reader = connect(port)
        reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        query = b"ROUT:LAB? (@11:14,21:24,31:34,41:44,51:54)"
        line = query
        while len(line) + len(query) + 2 < 64 * 1024:
            line += b";" + query
        reader.sendall(line + b"\n")
        slowest = 0
        for _ in range(200):
            began = time.perf_counter_ns()
            other.query(b"*IDN?")
            slowest = max(slowest, time.perf_counter_ns() - began)
        time.sleep(1)
        growth = resident_bytes(process.pid) - before
        reader.close()
        return growth, slowest / 1e6
    finally:
        process.terminate()
        process.wait(timeout=30)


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
    env["HALVEX_SIM_SETTLE_MS"] = "10"
    # The journal stays on, as the program runs, but in the scratch folder:
    # benchmark routes do not belong in the user's own journal.
    env["XDG_DATA_HOME"] = folder.name
    # VXI-11 beside the raw socket when port 111 may be served or asked.
    vxi11 = ["--vxi11"] if os.geteuid() == 0 or loopback_port_open(111) else []
    process = subprocess.Popen([program, "--headless", "--remote", f"127.0.0.1:{port}",
                                "--config-dir", folder.name] + vxi11, cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = []
    try:
        client = Client(port)
        round_trips(client, [b"*IDN?"], 500)  # warm-up
        idn = [round_trips(client, [b"*IDN?"], 2000) for _ in range(REPETITIONS)]
        # Alternating inputs, so every command drives the card.
        close_messages = [b"ROUT:CLOS (@21);:SYST:ERR?", b"ROUT:CLOS (@23);:SYST:ERR?"]
        close = [round_trips(client, close_messages, 2000) for _ in range(REPETITIONS)]
        if client.query(b"SYST:LOCK:REQ?") != b"1":
            raise RuntimeError("the lock was not granted")
        locked = [round_trips(client, close_messages, 2000) for _ in range(REPETITIONS)]
        client.query(b"SYST:LOCK:REL;*OPC?")
        runs.append({"name": "BM_RemoteCloseLockHeld_median", "aggregate_name": "median", "run_type": "aggregate",
                     "real_time": statistics.median(locked), "time_unit": "us"})
        if vxi11:
            instrument = Vxi11Client()
            if not instrument.query(b"*IDN?").startswith(b"Vornalis,"):
                raise RuntimeError("VXI-11 *IDN? went wrong")
            round_trips(instrument, [b"*IDN?"], 500)  # warm-up
            over_vxi11 = [round_trips(instrument, [b"*IDN?"], 2000) for _ in range(REPETITIONS)]
            runs.append({"name": "BM_Vxi11Idn_median", "aggregate_name": "median", "run_type": "aggregate",
                         "real_time": statistics.median(over_vxi11), "time_unit": "us"})
        rate = [pipelined(client, 10000) for _ in range(REPETITIONS)]
        proven = [proven_switchings(client, 200) for _ in range(3)]
        echo = echo_round_trips()
        for name, values in (("BM_RemoteIdn", idn), ("BM_RemoteClose", close), ("BM_RemoteEcho", echo)):
            runs.append({"name": name + "_median", "aggregate_name": "median", "run_type": "aggregate",
                         "real_time": statistics.median(values), "time_unit": "us"})
        runs.append({"name": "BM_RemotePipelined", "real_time": 0, "time_unit": "us",
                     "queries_per_second": statistics.median(rate)})
        runs.append({"name": "BM_RemoteProven_median", "aggregate_name": "median", "run_type": "aggregate",
                     "real_time": statistics.median(p[0] for p in proven), "time_unit": "us",
                     "switchings_per_second": statistics.median(p[1] for p in proven)})
    finally:
        process.terminate()
        process.wait(timeout=30)
    # The same close round trip with the journal off: what waiting for the
    # journal's commit costs an answer.
    port = free_port()
    process = subprocess.Popen([program, "--headless", "--no-journal", "--remote", f"127.0.0.1:{port}",
                                "--config-dir", folder.name], cwd=folder.name, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client = Client(port)
        round_trips(client, [b"*IDN?"], 500)  # warm-up
        close_messages = [b"ROUT:CLOS (@21);:SYST:ERR?", b"ROUT:CLOS (@23);:SYST:ERR?"]
        without = [round_trips(client, close_messages, 2000) for _ in range(REPETITIONS)]
        runs.append({"name": "BM_RemoteCloseNoJournal_median", "aggregate_name": "median", "run_type": "aggregate",
                     "real_time": statistics.median(without), "time_unit": "us"})
    finally:
        process.terminate()
        process.wait(timeout=30)
        folder.cleanup()
    folder = tempfile.TemporaryDirectory()
    try:
        growth, slowest = non_reader(program, env, folder.name)
        runs.append({"name": "BM_RemoteNonReader", "real_time": slowest, "time_unit": "ms",
                     "rss_growth_bytes": growth})
    finally:
        folder.cleanup()
    with open(out_path, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": runs}, handle, indent=1)
    for run in runs:
        print(run)


if __name__ == "__main__":
    if sys.argv[1] == "--echo":
        echo_server(int(sys.argv[2]))
    else:
        main(sys.argv[1], sys.argv[2])
