#!/usr/bin/env python3
"""A store that meets the file size limit (ulimit -f) fails with -250 and
leaves the file it would have replaced as it was: the program ignores
SIGXFSZ, so the write fails as on a full disk instead of ending the program.
Usage: file_limit_test.py PROGRAM"""

import os
import resource
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
LIMIT = 16 * 1024  # bytes: a configuration of default labels fits, one of long labels does not
OLD = b"[Relay 1]\r\nRelayLabel=kept\r\nSelPosition=0\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))


class FileLimitTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "old.RFSwitchConfig"), "wb") as f:
            f.write(OLD)
        port = free_port()
        env = dict(os.environ)
        env.setdefault("XDG_RUNTIME_DIR", self.folder.name)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.process = subprocess.Popen(
            [PROGRAM, "--headless", "--no-journal", "--remote", f"127.0.0.1:{port}", "--config-dir",
             self.folder.name],
            cwd=self.folder.name, env=env, preexec_fn=limit_file_size,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if self.process.poll() is not None:
                    self.fail("the program ended: " + self.process.stderr.read().decode())
                self.assertLess(time.monotonic(), deadline, "the server did not start listening")
                time.sleep(0.05)
        self.reader = self.socket.makefile("rb")

    def tearDown(self):
        self.reader.close()
        self.socket.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stderr.close()
        self.folder.cleanup()

    def query(self, message):
        self.socket.sendall(message.encode() + b"\n")
        return self.reader.readline().decode().rstrip("\n")

    def test_a_store_past_the_limit_fails_and_keeps_the_old_file(self):
        # Within the limit a store works.
        self.assertEqual(self.query('MMEM:STOR:STAT "small";:SYST:ERR?'), '0,"No error"')
        long = "x" * 1000
        labels = (f'ROUT:LAB "{long}",(@11:14,21:24,31:34,41:44,51:54);'
                  f':ROUT:LAB:REL "{long}",(@1:5);INP "{long}",(@1:5);OUTP "{long}",(@1:5);OUTN "{long}",(@1:5)')
        self.assertEqual(self.query(labels + ";:SYST:ERR:COUN?"), "0")
        answer = self.query('MMEM:STOR:STAT "old";:SYST:ERR?')
        self.assertTrue(answer.startswith("-250,"), answer)
        self.assertIsNone(self.process.poll(), "the program ended")
        self.assertEqual(self.query("SYST:ERR?"), '0,"No error"')
        with open(os.path.join(self.folder.name, "old.RFSwitchConfig"), "rb") as f:
            self.assertEqual(f.read(), OLD)
        # Nothing half written is left behind.
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["old.RFSwitchConfig", "small.RFSwitchConfig"])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
