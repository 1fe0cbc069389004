"""The real program as the web tests start it: headless on the simulated
card with every driver call traced, SCPI and the web page on free loopback
ports, in a scratch folder; ended with SIGTERM."""

import http.client
import json
import os
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def card_writes(trace):
    """The trace's lines that change the card (readback only reads)."""
    with open(trace, encoding="utf-8") as f:
        return [line for line in f if not line.startswith("ReadInputBit")]


class Station:
    def __init__(self, program, *extra, journal=False, env_extra=None, files=None):
        self.folder = tempfile.TemporaryDirectory()
        # Files the program finds in its folder at start (the station's
        # Default.RFSwitchConfig with its interlocks).
        for name, text in (files or {}).items():
            with open(os.path.join(self.folder.name, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.trace = os.path.join(self.folder.name, "card.trace")
        self.remote_port = free_port()
        self.web_port = free_port()
        runtime = os.path.join(self.folder.name, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, HALVEX_SIM_TRACE=self.trace)
        env.setdefault("XDG_RUNTIME_DIR", runtime)
        env.update(env_extra or {})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        store = ["--journal", os.path.join(self.folder.name, "journal.sqlite")] if journal else ["--no-journal"]
        # A port found free may be taken by another test before the program
        # binds it: then the program says so, and it starts again on others.
        for attempt in range(5):
            self.process = subprocess.Popen(
                [program, "--headless", "--remote", f"127.0.0.1:{self.remote_port}",
                 "--web", f"127.0.0.1:{self.web_port}", *store, *extra],
                cwd=self.folder.name, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            ended = None
            while not (port_open(self.remote_port) and port_open(self.web_port)):
                if self.process.poll() is not None:
                    ended = self.process.stderr.read().decode()
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("the program did not start listening")
                time.sleep(0.05)
            if ended is None:
                break
            self.process.stderr.close()
            if "already in use" not in ended or attempt == 4:
                raise RuntimeError("the program ended: " + ended)
            self.remote_port = free_port()
            self.web_port = free_port()
        # The ports listen before the card is set up: its trace comes a moment later.
        deadline = time.monotonic() + 60
        while not os.path.exists(self.trace) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.scpi_socket = socket.create_connection(("127.0.0.1", self.remote_port), timeout=10)
        self.scpi_buffer = b""

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.web_port}{path}"

    def query(self, message):
        """One SCPI message and its answer line."""
        self.scpi_socket.sendall(message.encode() + b"\n")
        while b"\n" not in self.scpi_buffer:
            chunk = self.scpi_socket.recv(4096)
            if not chunk:
                raise ConnectionError("SCPI connection closed")
            self.scpi_buffer += chunk
        line, _, self.scpi_buffer = self.scpi_buffer.partition(b"\n")
        return line.decode()

    def http(self, method, path, body=None, headers=None, host=None):
        """(status, body bytes) of one request; host replaces the Host header."""
        connection = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=10)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            connection.putheader("Host", host or f"127.0.0.1:{self.web_port}")
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            data = json.dumps(body).encode() if body is not None else b""
            if method == "POST":
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data if data else None)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def state(self):
        status, body = self.http("GET", "/api/state")
        assert status == 200, status
        return json.loads(body)

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def close(self):
        self.scpi_socket.close()
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=30)
        finally:
            self.process.stderr.close()
            self.folder.cleanup()
        return code
