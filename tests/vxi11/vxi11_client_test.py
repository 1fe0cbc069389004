"""VISA's INSTR resource against the real program: pyvisa-py (Debian's
python3-pyvisa-py) opens TCPIP0::127.0.0.1::inst0::INSTR on
`Vornalis --headless --vxi11`, which answers the portmapper on port 111
itself (no rpcbind runs in the test) or registers with rpcbind when one
does. Then hostile records on the core channel and the portmapper, and the
start that can serve neither. Exits 77 (skipped) where port 111 can be
neither served nor asked.

Usage: python3 vxi11_client_test.py PATH_TO_VORNALIS
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa

PROGRAM = None
CORE_PROGRAM = 395183
PORTMAPPER = 100000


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
    with open(trace, encoding="utf-8") as f:
        return [line for line in f if not line.startswith("ReadInputBit")]


def call(xid, program, version, procedure, arguments=b""):
    """An RPC call with no credentials, as a record without its marking."""
    return struct.pack(">IIIIIIIIII", xid, 0, 2, program, version, procedure, 0, 0, 0, 0) + arguments


def marked(record, last=True):
    return struct.pack(">I", (0x80000000 if last else 0) | len(record)) + record


def read_record(sock):
    record = b""
    while True:
        header = recv_exactly(sock, 4)
        (word,) = struct.unpack(">I", header)
        record += recv_exactly(sock, word & 0x7FFFFFFF)
        if word & 0x80000000:
            return record


def recv_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def reply_status(record):
    """(xid, accept_stat, rest): accept_stat 0 success, 1 program
    unavailable, 2 version mismatch, 3 procedure unavailable, 4 garbage."""
    xid, direction, reply_stat, _flavor, verifier_length = struct.unpack(">IIIII", record[:20])
    assert direction == 1 and reply_stat == 0, record
    offset = 20 + verifier_length
    (accept_stat,) = struct.unpack(">I", record[offset:offset + 4])
    return xid, accept_stat, record[offset + 4:]


def opaque(data):
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


class Station:
    """`Vornalis --headless --remote PORT --vxi11` in a scratch folder."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.folder.name, "card.trace")
        env = dict(os.environ, HALVEX_SIM_TRACE=self.trace,
                   XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR") or self.folder.name)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.remote_port = free_port()
        self.web_port = free_port()
        self.process = subprocess.Popen(
            [PROGRAM, "--headless", "--no-journal", "--remote", f"127.0.0.1:{self.remote_port}", "--vxi11",
             "--web", f"127.0.0.1:{self.web_port}"],
            cwd=self.folder.name, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not port_open(self.remote_port):
            if self.process.poll() is not None:
                self.error = self.process.stderr.read().decode()
                return
            if time.monotonic() > deadline:
                raise RuntimeError("the station did not start")
            time.sleep(0.05)
        self.error = None
        self.vxi_port = self.portmapper_getport(CORE_PROGRAM, 1)

    def portmapper_getport(self, program, version):
        with socket.create_connection(("127.0.0.1", 111), timeout=10) as s:
            s.sendall(marked(call(7, PORTMAPPER, 2, 3, struct.pack(">IIII", program, version, 6, 0))))
            _, status, rest = reply_status(read_record(s))
            assert status == 0
            return struct.unpack(">I", rest[:4])[0]

    def close(self):
        """The exit status and what the station said on stderr."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        said = self.process.stderr.read().decode(errors="replace")
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()
        return self.process.returncode, said


class Vxi11Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # rpcbind running: the station registers with it rather than
        # answering port 111 itself.
        cls.system_portmapper = port_open(111)
        cls.station = Station()
        if cls.station.error is not None:
            message = cls.station.error.strip()
            cls.station.close()
            raise unittest.SkipTest(message)
        cls.manager = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        status, said = cls.station.close()
        # SIGTERM ends the station cleanly: no sanitizer report, no crash.
        if status != 0 or "Sanitizer" in said:
            raise AssertionError(f"the station ended with {status}: {said}")

    def open(self):
        return self.manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n",
                                          write_termination="\n", timeout=10000)

    def test_rpcinfo_lists_the_core_channel(self):
        if shutil.which("rpcinfo") is None:
            self.skipTest("rpcinfo (Debian's rpcbind) is not installed")
        listing = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        rows = [line.split() for line in listing.stdout.splitlines()[1:]]
        self.assertIn(["395183", "1", "tcp", str(self.station.vxi_port)], [row[:4] for row in rows])

    def test_the_identification_names_the_instr_resource(self):
        import urllib.request
        import xml.etree.ElementTree as ElementTree
        with urllib.request.urlopen(f"http://127.0.0.1:{self.station.web_port}/lxi/identification", timeout=10) as r:
            document = ElementTree.fromstring(r.read())
        addresses = [e.text for e in document.iter() if e.tag.endswith("InstrumentAddressString")]
        host = socket.gethostname()
        self.assertEqual(sorted(addresses), sorted([f"TCPIP::{host}::{self.station.remote_port}::SOCKET",
                                                    f"TCPIP::{host}::inst0::INSTR"]))
        # The page's header names it too.
        import json
        with urllib.request.urlopen(f"http://127.0.0.1:{self.station.web_port}/api/station", timeout=10) as r:
            self.assertEqual(json.load(r)["vxi11"], "TCPIP::127.0.0.1::inst0::INSTR")

    def test_a_session_as_visa_programs_run_it(self):
        d = self.open()
        try:
            self.assertRegex(d.query("*IDN?"), r"^Vornalis,")
            before = len(card_writes(self.station.trace))
            self.assertEqual(d.query("ROUT:CLOS (@23);*OPC?"), "1")
            self.assertGreater(len(card_writes(self.station.trace)), before)
            self.assertEqual(d.query("ROUT:CLOS? (@23)"), "1")
            # The status byte is the session's: an error in the queue (4),
            # then an answer waiting (16).
            d.write("NO:SUCH:COMMAND")
            self.assertEqual(d.read_stb() & 0x04, 0x04)
            self.assertEqual(d.query("SYST:ERR?"), '-113,"Undefined header"')
            d.write("*IDN?")
            self.assertEqual(d.read_stb() & 0x10, 0x10)
            # Device clear drops the answer not read.
            d.clear()
            self.assertEqual(d.read_stb() & 0x10, 0)
            self.assertEqual(d.query("SYST:ERR?"), '0,"No error"')
            self.assertEqual(d.query("ROUT:OPEN (@23);*OPC?;:ROUT:CLOS:STAT?"), "1;(@)")
        finally:
            d.close()

    def test_a_link_lock_keeps_other_hands_off_and_goes_with_the_link(self):
        holder = self.open()
        other = self.open()
        raw = socket.create_connection(("127.0.0.1", self.station.remote_port), timeout=10)
        try:
            holder.lock_excl()
            before = len(card_writes(self.station.trace))
            self.assertEqual(other.query("ROUT:CLOS (@11);:SYST:ERR?"),
                             '-221,"Settings conflict;locked by VXI11 127.0.0.1"')
            raw.sendall(b"ROUT:CLOS (@12);:SYST:ERR?;:STAT:OPER:COND?\n")
            self.assertEqual(raw.makefile("rb").readline(),
                             b'-221,"Settings conflict;locked by VXI11 127.0.0.1";1024\n')
            self.assertEqual(len(card_writes(self.station.trace)), before)
            self.assertEqual(other.query("SYST:LOCK:OWN?"), '"VXI11 127.0.0.1"')
            self.assertEqual(holder.query("ROUT:CLOS (@11);*OPC?"), "1")
            holder.unlock()
            self.assertEqual(other.query("SYST:LOCK:OWN?"), '"NONE"')
            # Taken again, then the link goes: so does the lock.
            holder.lock_excl()
            self.assertEqual(other.query("SYST:LOCK:OWN?"), '"VXI11 127.0.0.1"')
            holder.close()
            holder = None
            self.assertEqual(other.query("SYST:LOCK:OWN?;:ROUT:OPEN (@11);*OPC?;:SYST:ERR?"), '"NONE";1;0,"No error"')
        finally:
            raw.close()
            other.close()
            if holder is not None:
                holder.close()

    def test_a_link_that_goes_while_its_read_waits_lets_go_of_the_lock(self):
        """A client takes the lock, asks for an answer that never comes
        (a read waiting 60 s) and goes: its lock goes at once."""
        other = self.open()
        try:
            s = socket.create_connection(("127.0.0.1", self.station.vxi_port), timeout=10)
            name = b"inst0"
            s.sendall(marked(call(1, CORE_PROGRAM, 1, 10, struct.pack(">iiII", 1, 0, 0, len(name)) + name
                                  + b"\0" * (-len(name) % 4))))
            _, status, rest = reply_status(read_record(s))
            self.assertEqual(status, 0)
            error, link = struct.unpack(">ii", rest[:8])
            self.assertEqual(error, 0)
            s.sendall(marked(call(2, CORE_PROGRAM, 1, 18, struct.pack(">iiI", link, 0, 0))))
            _, status, rest = reply_status(read_record(s))
            self.assertEqual((status, struct.unpack(">i", rest[:4])[0]), (0, 0))
            self.assertEqual(other.query("SYST:LOCK:OWN?"), '"VXI11 127.0.0.1"')
            s.sendall(marked(call(3, CORE_PROGRAM, 1, 12, struct.pack(">iIIIii", link, 1024, 60000, 0, 0, 0))))
            time.sleep(0.2)  # the read is waiting now
            s.close()
            deadline = time.monotonic() + 10
            while other.query("SYST:LOCK:OWN?") != '"NONE"':
                self.assertLess(time.monotonic(), deadline, "the lock outlived the client")
                time.sleep(0.05)
        finally:
            other.close()

    def test_bad_records_get_rpc_errors_and_change_nothing(self):
        before = card_writes(self.station.trace)
        with socket.create_connection(("127.0.0.1", self.station.vxi_port), timeout=30) as s:
            def ask(record, *fragments):
                s.sendall(b"".join(fragments) if fragments else marked(record))
                return reply_status(read_record(s))

            # A device_write of 16 MiB: refused unread, the connection goes on.
            huge = call(1, CORE_PROGRAM, 1, 11, struct.pack(">iIIi", 1, 1000, 1000, 8) + opaque(b"\0" * (16 << 20)))
            self.assertEqual(ask(None, marked(huge))[:2], (1, 4))
            # Arguments cut short inside a whole record.
            self.assertEqual(ask(call(2, CORE_PROGRAM, 1, 10, struct.pack(">i", 1)))[:2], (2, 4))
            # A length that claims more than the record holds.
            self.assertEqual(ask(call(3, CORE_PROGRAM, 1, 11, struct.pack(">iIIiI", 1, 10, 10, 8, 1 << 30)))[:2],
                             (3, 4))
            self.assertEqual(ask(call(4, CORE_PROGRAM, 1, 99))[:2], (4, 3))      # no such procedure
            self.assertEqual(ask(call(5, CORE_PROGRAM, 7, 0))[:2], (5, 2))       # no such version
            self.assertEqual(ask(call(6, 123456, 1, 0))[:2], (6, 1))             # no such program
            # A link this connection never made: error 4, nothing written.
            _, status, rest = ask(call(7, CORE_PROGRAM, 1, 11,
                                       struct.pack(">iIIi", 12345, 10, 10, 8) + opaque(b"ROUT:CLOS (@11)")))
            self.assertEqual((status, struct.unpack(">i", rest[:4])[0]), (0, 4))
            _, status, rest = ask(call(8, CORE_PROGRAM, 1, 23, struct.pack(">i", 12345)))
            self.assertEqual((status, struct.unpack(">i", rest[:4])[0]), (0, 4))
            # A call in two fragments is one call; the null procedure answers.
            whole = call(9, CORE_PROGRAM, 1, 0)
            self.assertEqual(ask(None, marked(whole[:10], last=False), marked(whole[10:]))[:2], (9, 0))
        self.assertEqual(card_writes(self.station.trace), before)

    def test_the_portmapper_is_no_amplifier(self):
        if self.system_portmapper:
            self.skipTest("rpcbind answers port 111 here, not the station")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            u.settimeout(10)
            u.sendto(call(21, PORTMAPPER, 2, 4), ("127.0.0.1", 111))        # DUMP over UDP
            self.assertEqual(reply_status(u.recv(4096))[:2], (21, 3))
            u.sendto(call(22, PORTMAPPER, 2, 3, struct.pack(">IIII", CORE_PROGRAM, 1, 6, 0)), ("127.0.0.1", 111))
            _, status, rest = reply_status(u.recv(4096))
            self.assertEqual((status, struct.unpack(">I", rest[:4])[0]), (0, self.station.vxi_port))
            for version in (3, 4):
                u.sendto(call(23, PORTMAPPER, version, 4), ("127.0.0.1", 111))
                xid, status, rest = reply_status(u.recv(4096))
                self.assertEqual((status, struct.unpack(">II", rest[:8])), (2, (2, 2)))
            u.sendto(call(24, PORTMAPPER, 2, 5, struct.pack(">IIII", CORE_PROGRAM, 1, 0, 0)), ("127.0.0.1", 111))
            self.assertEqual(reply_status(u.recv(4096))[:2], (24, 3))    # CALLIT forwards nothing


class NoPortmapperTest(unittest.TestCase):
    def test_a_station_that_can_serve_no_portmapper_says_so(self):
        # Port 111 of another loopback address held by the test: the
        # station's own portmapper cannot have it, and none runs there.
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            holder.bind(("127.0.0.7", 111))
        except OSError as e:
            holder.close()
            self.skipTest(f"port 111 cannot be bound here: {e}")
        try:
            result = subprocess.run([PROGRAM, "--headless", "--no-journal", "--remote", f"127.0.0.1:{free_port()}",
                                     "--vxi11", "127.0.0.7"], capture_output=True, text=True, timeout=60,
                                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        finally:
            holder.close()
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("VXI-11 needs a portmapper", lines[0])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
