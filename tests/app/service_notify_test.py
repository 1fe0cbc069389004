"""The headless station under a service manager: the test stands in for
systemd with a Unix datagram socket of its own in NOTIFY_SOCKET. READY=1 must
come once both listeners accept connections; WATCHDOG=1 after readback
ticks, again and again, when WATCHDOG_USEC asks for it, and never when it
does not; STOPPING=1 at SIGTERM, before a clean end.

Usage: python3 service_notify_test.py PATH_TO_VORNALIS
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
# What a single wait may take on a busy machine before the test gives up:
# a bound for a hung program, never a measure of the program.
PATIENCE_SECONDS = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Station:
    """The program started headless with a notify socket of the test's."""

    def __init__(self, watchdog):
        self.folder = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.folder.name, "card.trace")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(os.path.join(self.folder.name, "notify"))
        self.received = []
        env = dict(os.environ, NOTIFY_SOCKET=self.notify.getsockname(), HALVEX_SIM_TRACE=self.trace)
        for name in ("WATCHDOG_USEC", "WATCHDOG_PID", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        if watchdog:
            env["WATCHDOG_USEC"] = "2000000"
        # A port found free may be taken before the program binds it: then
        # it says so and ends, and it starts again on others.
        for attempt in range(5):
            self.remote_port, self.web_port = free_port(), free_port()
            self.process = subprocess.Popen(
                [PROGRAM, "--headless", "--no-journal", "--remote", f"127.0.0.1:{self.remote_port}",
                 "--web", f"127.0.0.1:{self.web_port}"],
                cwd=self.folder.name, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                self.wait_for("READY=1")
                return
            except EOFError:
                said = self.process.stderr.read().decode()
                self.process.stderr.close()
                if "already in use" not in said or attempt == 4:
                    raise RuntimeError("the program ended: " + said)

    def wait_for(self, line):
        """Reads notices until one holds line; EOFError when the program ended first."""
        deadline = time.monotonic() + PATIENCE_SECONDS
        while True:
            self.notify.settimeout(0.2)
            try:
                message = self.notify.recv(4096).decode()
                self.received.append(message)
                if line in message.split("\n"):
                    return message
            except socket.timeout:
                if self.process.poll() is not None:
                    raise EOFError(line)
                if time.monotonic() > deadline:
                    raise TimeoutError(f"no {line} within {PATIENCE_SECONDS} s; received {self.received}")

    def count(self, line):
        return sum(line in message.split("\n") for message in self.received)

    def reads(self):
        """The card's ReadInputBit calls so far: twenty for each readback tick."""
        try:
            with open(self.trace, encoding="utf-8") as f:
                return sum(1 for entry in f if entry.startswith("ReadInputBit"))
        except FileNotFoundError:
            return 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.wait_for("STOPPING=1")
            return self.process.wait(timeout=PATIENCE_SECONDS)
        finally:
            self.process.stderr.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.notify.close()
        self.folder.cleanup()


class ServiceNotifyTest(unittest.TestCase):
    def test_ready_watchdog_and_stopping(self):
        # (watchdog asked, WATCHDOG=1 expected after the ticks)
        for watchdog in (True, False):
            with self.subTest(watchdog=watchdog):
                station = Station(watchdog)
                try:
                    # Ready means listening: each port takes a connection at
                    # the first try.
                    for port in (station.remote_port, station.web_port):
                        with socket.create_connection(("127.0.0.1", port), timeout=10):
                            pass
                    status = [m for m in station.received if "READY=1" in m.split("\n")][0]
                    self.assertIn(f"STATUS=SCPI on 127.0.0.1 port {station.remote_port}", status)
                    self.assertIn(f"web page on 127.0.0.1 port {station.web_port}", status)
                    if watchdog:
                        while station.count("WATCHDOG=1") < 3:
                            station.wait_for("WATCHDOG=1")
                    else:
                        # Three readback ticks after the card's set-up, the
                        # trace shows; not one of them may have told the
                        # watchdog.
                        deadline = time.monotonic() + PATIENCE_SECONDS
                        while station.reads() < 20 * 4:
                            self.assertLess(time.monotonic(), deadline, "no readback ticks in the card's trace")
                            self.assertIsNone(station.process.poll(), "the program ended")
                            time.sleep(0.05)
                    self.assertEqual(station.stop(), 0)
                    self.assertEqual(station.count("READY=1"), 1)
                    if not watchdog:
                        self.assertEqual(station.count("WATCHDOG=1"), 0, station.received)
                finally:
                    station.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
