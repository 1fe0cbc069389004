"""A real SCPI client against the real program: PyVISA's socket resource
talks to `Vornalis --headless --remote`, on the simulated card with every
driver call traced, then the program is ended with SIGTERM. Also the
command-line failures of remote control, which need no client.

Usage: python3 pyvisa_client_test.py PATH_TO_VORNALIS
"""

import datetime
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa

PROGRAM = None
RUNTIME_DIR = None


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


def environment(**extra):
    env = dict(os.environ)
    if not env.get("XDG_RUNTIME_DIR"):
        # Else Qt says on stderr that it made one up.
        env["XDG_RUNTIME_DIR"] = RUNTIME_DIR
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env.update(extra)
    return env


def card_writes(trace):
    """The trace's lines that change the card (readback only reads)."""
    with open(trace, encoding="utf-8") as f:
        return [line for line in f if not line.startswith("ReadInputBit")]


class HeadlessServer:
    """`Vornalis --headless --remote` in a scratch folder, and a PyVISA
    resource on it."""

    def __init__(self, test, default=None, **card):
        self.folder = tempfile.TemporaryDirectory()
        if default is not None:
            with open(os.path.join(self.folder.name, "Default.RFSwitchConfig"), "w", encoding="utf-8") as f:
                f.write(default)
        self.trace = os.path.join(self.folder.name, "card.trace")
        # A port found free may be taken by another test before the program
        # binds it: then the program says so, and it starts again on another.
        for attempt in range(5):
            self.port = free_port()
            self.process = subprocess.Popen(
                [PROGRAM, "--headless", "--remote", f"127.0.0.1:{self.port}", "--config-dir", self.folder.name,
                 "--journal", os.path.join(self.folder.name, "journal.sqlite")],
                cwd=self.folder.name, env=environment(HALVEX_SIM_TRACE=self.trace, **card),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            ended = None
            while not port_open(self.port):
                if self.process.poll() is not None:
                    ended = self.process.stderr.read().decode()
                    break
                test.assertLess(time.monotonic(), deadline, "the server did not start listening")
                time.sleep(0.05)
            if ended is None:
                break
            self.process.stdout.close()
            self.process.stderr.close()
            if "in use" not in ended or attempt == 4:
                test.fail("the program ended: " + ended)
        self.manager = pyvisa.ResourceManager("@py")
        self.device = self.open_session()

    def open_session(self):
        return self.manager.open_resource(
            f"TCPIP0::127.0.0.1::{self.port}::SOCKET", read_termination="\n", write_termination="\n", timeout=10000)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()


class ServerCase(unittest.TestCase):
    card = {}
    default = None  # the text of Default.RFSwitchConfig, when there is one

    def setUp(self):
        self.server = HeadlessServer(self, self.default, **self.card)
        self.folder = self.server.folder
        self.trace = self.server.trace
        self.port = self.server.port
        self.process = self.server.process
        self.device = self.server.device

    def tearDown(self):
        self.server.close()

    def error(self):
        return self.device.query("SYST:ERR?")

    def line(self, sock):
        """The next answer line on sock, without its LF."""
        buffer = getattr(self, "_buffer", b"")
        while b"\n" not in buffer:
            chunk = sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed")
            buffer += chunk
        answer, _, self._buffer = buffer.partition(b"\n")
        return answer

    def wait_for_the_journal(self):
        # The journal opens on a thread of its own: until it writes, answers
        # wait 50 ms at most, as they do while it is busy.
        journal = os.path.join(self.folder.name, "journal.sqlite")
        deadline = time.monotonic() + 30
        while True:
            try:
                db = sqlite3.connect(f"file:{journal}?mode=ro", uri=True)
                try:
                    if db.execute("SELECT count(*) FROM event WHERE kind = 'start'").fetchone()[0]:
                        return
                finally:
                    db.close()
            except sqlite3.Error:
                pass
            self.assertLess(time.monotonic(), deadline, "the journal was never written")
            time.sleep(0.05)



class HeadlessServerTest(ServerCase):
    def test_a_session_then_sigterm(self):
        d = self.device
        self.assertRegex(d.query("*IDN?"), r"^Vornalis,Switch bank 5xSP4T,SIM,\d+\.\d+(\.\d+)?$")

        writes = len(card_writes(self.trace))
        d.write("ROUT:CLOS (@23)")
        self.assertEqual(d.query("*OPC?"), "1")
        self.assertEqual(d.query("ROUT:CLOS? (@23,24)"), "1,0")
        self.assertEqual(d.query("ROUT:CLOS:STAT?"), "(@23)")
        driven = card_writes(self.trace)[writes:]
        self.assertTrue(driven, "ROUT:CLOS made no driver call")
        self.assertTrue(all("status=0 (ok)" in line for line in driven), driven)

        # Bad commands: reported in order, nothing written to the card.
        writes = len(card_writes(self.trace))
        d.write("ROUT:CLOS (@61);ROUT:CLOS (@21:31);BOGUS")
        self.assertTrue(self.error().startswith("-222,"))
        self.assertTrue(self.error().startswith("-224,"))
        self.assertTrue(self.error().startswith("-113,"))
        self.assertEqual(self.error(), '0,"No error"')
        self.assertEqual(len(card_writes(self.trace)), writes)

        d.write('ROUT:LAB "Antenna",(@23);LAB:REL "Mixer",(@2)')
        self.assertEqual(d.query("ROUT:LAB? (@23);LAB:REL? (@2)"), '"Antenna";"Mixer"')

        d.write('MMEM:STOR:STAT "bench"')
        self.assertEqual(self.error(), '0,"No error"')
        with open(os.path.join(self.folder.name, "bench.RFSwitchConfig"), encoding="utf-8-sig") as f:
            text = f.read()
        relay2 = re.search(r"\[Relay 2\]([^\[]*)", text).group(1)
        for line in ("LeftLabel=Antenna", "RelayLabel=Mixer", "SelPosition=3"):
            self.assertIn(line, relay2.splitlines())

        # A load while renames are unsaved is refused; after a save it runs.
        d.write('ROUT:LAB:REL "Changed",(@2);:MMEM:LOAD:STAT "bench"')
        self.assertTrue(self.error().startswith("-221,"))
        d.write('MMEM:STOR:STAT "other";:MMEM:LOAD:STAT "bench"')
        self.assertEqual(d.query("ROUT:LAB:REL? (@2)"), '"Mixer"')
        d.write('MMEM:LOAD:STAT "missing"')
        self.assertTrue(self.error().startswith("-256,"))
        self.assertEqual(self.error(), '0,"No error"')
        # A route line that is no route is said on stderr (checked at the end); the others load.
        with open(os.path.join(self.folder.name, "routes.RFSwitchConfig"), "w", encoding="utf-8") as f:
            f.write(text + "[Routes]\nTX=12,61\nRX=41\n")
        d.write('MMEM:LOAD:STAT "routes"')
        self.assertEqual(self.error(), '0,"No error"')
        self.assertEqual(d.query('ROUT:PATH:CAT?'), '"RX"')

        # Relay health from the journal: the one closure of contact 23, the
        # diagnosis of the last readback, the route at a time.
        self.assertEqual(d.query("DIAG:REL:CYCL? (@23,24)"), "1,0")
        self.assertEqual(d.query("*OPC?;DIAG:STAT? (@1:2)"), "1;NONE SELECTED,OK")
        now = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
        self.assertEqual(d.query(f'ROUT:HIST? "{now}"'), "(@23)")
        d.write("DIAG:REL:CYCL:CLE (@23)")
        self.assertEqual(d.query("DIAG:REL:CYCL? (@23)"), "0")
        first, events, size = d.query("DIAG:JOUR?").split(",")
        self.assertRegex(first, r'^"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"$')
        self.assertGreater(int(events), 2)
        # The file may grow by a write in between.
        self.assertGreater(int(size), 0)
        self.assertAlmostEqual(int(size), os.path.getsize(os.path.join(self.folder.name, "journal.sqlite")),
                               delta=65536)
        self.assertEqual(self.error(), '0,"No error"')

        d.close()
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=30)
        errors = self.process.stderr.read().decode()
        self.assertEqual(status, 0, errors)
        self.assertEqual(errors.count('Vornalis: Route "TX=12,61" ignored: "61" is no channel (11 to 54)\n'), 1,
                         errors)
        self.assertFalse(port_open(self.port))
        # Without a window, the log of driver calls goes to standard output.
        logged = self.process.stdout.read().decode().splitlines()
        self.assertIn("WriteOutputBit(4294967293, 6, -1);", logged)


    def test_the_status_model_as_test_frameworks_poll_it(self):
        d = self.device
        self.assertEqual(d.query("*STB?"), "0")
        self.assertEqual(d.query("*TST?"), "0")
        # *OPC never blocks; its bit in *ESR? says when the selection is proven.
        d.write("*ESE 1;*SRE 32")
        d.write("ROUT:CLOS (@34);*OPC")
        deadline = time.monotonic() + 2
        esr = 0
        while not esr & 1:
            self.assertLess(time.monotonic(), deadline, "*OPC never completed")
            esr = int(d.query("*ESR?"))
        self.assertEqual(d.query("ROUT:CLOS? (@34)"), "1")
        self.assertEqual(d.query("*STB?"), "0")  # *ESR? cleared the event
        # Errors: counted, then read all at once; *RST keeps them.
        d.write("*ESE 32;BOGUS;ROUT:CLOS (@61)")
        self.assertEqual(d.query("*RST;SYST:ERR:COUN?"), "2")
        self.assertEqual(int(d.query("*STB?")) & 0x64, 0x64)  # queue, event summary, MSS
        self.assertEqual(d.query("SYST:ERR:ALL?"), '-113,"Undefined header",-222,"Data out of range;'
                                                   'channels are 11 to 54, switch then input"')
        self.assertEqual(d.query("*CLS;*STB?;SYST:ERR:COUN?"), "0;0")
        self.assertEqual(d.query("ROUT:CLOS:STAT?"), "(@)")

    def test_an_answer_read_is_in_the_journal_even_when_killed(self):
        """An answer leaves only once the journal has committed the events of
        every command the client sent before it, in that message or an earlier
        one: killed right after, nothing the client saw confirmed is lost."""
        self.device.close()
        self.wait_for_the_journal()
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            # In the message: the close and its query together.
            sock.sendall(b"ROUT:CLOS (@31,44);:ROUT:CLOS:STAT?\n")
            self.assertEqual(self.line(sock), b"(@31,44)")
            # Write, then ask in a message of its own, as scripts do, many
            # times at once: every answer read means its close is kept.
            closes = [(1 + i % 5, 1 + i // 5 % 4) for i in range(40)]
            sock.sendall(b"".join(b"ROUT:CLOS (@%d%d)\nSYST:ERR?\n" % close for close in closes))
            for _ in closes:
                self.assertEqual(self.line(sock), b'0,"No error"')
            self.process.kill()
        self.process.wait(timeout=30)
        db = sqlite3.connect(os.path.join(self.folder.name, "journal.sqlite"))
        try:
            rows = db.execute("SELECT relay, input FROM event WHERE kind = 'select' ORDER BY id").fetchall()
        finally:
            db.close()
        for selection in [(3, 1), (4, 4)] + closes:
            self.assertIn(selection, rows)

    def test_a_client_that_shuts_its_sending_side_gets_every_answer(self):
        """As `printf '...' | nc -N host 5025` does: the answers of every line
        sent come back, with the journal on, and then the server closes."""
        self.wait_for_the_journal()
        for message, expected in ((b"ROUT:CLOS (@11);*OPC?\n", b"1\n"),
                                  (b"*RST;*IDN?\n", None)):
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
                sock.sendall(message)
                sock.shutdown(socket.SHUT_WR)
                received = b""
                while True:
                    chunk = sock.recv(4096)
                    if not chunk:
                        break
                    received += chunk
            if expected is None:
                self.assertRegex(received.decode(), r"^Vornalis,Switch bank 5xSP4T,SIM,[^\n]*\n$")
            else:
                self.assertEqual(received, expected)

    def test_the_file_store_stays_in_its_folder(self):
        d = self.device
        with tempfile.TemporaryDirectory() as elsewhere:
            victim = os.path.join(elsewhere, "victim.txt")
            with open(victim, "w", encoding="utf-8") as f:
                f.write("keep me")
            link = os.path.join(self.folder.name, "evil.RFSwitchConfig")
            os.symlink(victim, link)
            d.write('MMEM:STOR:STAT "evil"')
            self.assertTrue(self.error().startswith("-250,"))
            d.write('MMEM:LOAD:STAT "evil"')
            self.assertTrue(self.error().startswith("-250,"))
            with open(victim, encoding="utf-8") as f:
                self.assertEqual(f.read(), "keep me")
            self.assertTrue(os.path.islink(link))
        # The journal's files come and go as its own thread opens it.
        def listing():
            return sorted(n for n in os.listdir(self.folder.name) if not n.startswith("journal.sqlite"))
        before = listing()
        for name in (".", ".hidden", " ", "con", "NUL.txt", "com3", "a.", "../up"):
            with self.subTest(name=name):
                d.write(f'MMEM:STOR:STAT "{name}"')
                self.assertTrue(self.error().startswith("-257,"))
        self.assertEqual(listing(), before)
        self.assertEqual(self.error(), '0,"No error"')

    def test_a_lock_keeps_other_sessions_to_queries(self):
        """Two PyVISA sessions: the holder drives, the other is refused every
        change but may ask; the journal records the lock taken and let go,
        which a closed session does by ending."""
        self.wait_for_the_journal()
        holder = self.device
        other = self.server.open_session()
        try:
            self.assertEqual(holder.query("SYST:LOCK:REQ?"), "1")
            owner = holder.query("SYST:LOCK:NAME?").strip('"')
            self.assertRegex(owner, r"^LAN127\.0\.0\.1:\d+$")
            self.assertEqual(other.query("SYST:LOCK:REQ?;OWN?"), f'0;"{owner}"')
            before = len(card_writes(self.trace))
            for change in ("ROUT:CLOS (@11)", "*RST", "ROUT:LAB 'x',(@11)", "MMEM:STOR:STAT 'x'"):
                self.assertEqual(other.query(change + ";:SYST:ERR?"),
                                 f'-221,"Settings conflict;locked by {owner}"', change)
            self.assertEqual(len(card_writes(self.trace)), before)
            self.assertEqual(other.query("STAT:OPER:COND?;:ROUT:CLOS:STAT?"), "1024;(@)")
            self.assertEqual(holder.query("ROUT:CLOS (@11);*OPC?;:ROUT:CLOS? (@11)"), "1;1")
            holder.close()
            deadline = time.monotonic() + 10
            while other.query("SYST:LOCK:OWN?") != '"NONE"':
                self.assertLess(time.monotonic(), deadline, "the lock outlived its session")
                time.sleep(0.05)
            self.assertEqual(other.query("ROUT:CLOS (@12);*OPC?;:SYST:ERR?"), '1;0,"No error"')
        finally:
            other.close()
        journal = os.path.join(self.folder.name, "journal.sqlite")
        deadline = time.monotonic() + 10
        while True:
            db = sqlite3.connect(f"file:{journal}?mode=ro", uri=True)
            try:
                rows = [r[0] for r in db.execute("SELECT word FROM event WHERE kind = 'lock' ORDER BY id")]
            finally:
                db.close()
            if len(rows) == 2 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(rows, [f"taken by {owner}", f"released by {owner}"])


class InterlockTest(ServerCase):
    default = "[Options]\r\nbAnimated=1\r\n[Interlocks]\r\nPA into analyzer=13,21\r\nBroken=1\r\n"

    def test_rules_refuse_and_routes_close(self):
        d = self.device
        self.assertEqual(d.query("ROUT:INT:CAT?;DEF? \"pa into analyzer\""), '"PA into analyzer";(@13,21)')
        self.assertEqual(d.query("ROUT:CLOS (@13);*OPC?"), "1")
        before = card_writes(self.trace)
        self.assertEqual(d.query("ROUT:CLOS (@32,21);:SYST:ERR?;:ROUT:CLOS:STAT?"),
                         '-221,"Settings conflict;interlock PA into analyzer";(@13)')
        self.assertEqual(card_writes(self.trace), before)

        d.write('ROUT:PATH:DEF "TX chain",(@12,23)')
        self.assertEqual(d.query('ROUT:PATH:CLOS "tx chain";*OPC?;:ROUT:CLOS? (@12,23)'), "1;1,1")
        self.assertEqual(d.query('ROUT:PATH:CAT?'), '"TX chain"')
        # The journal records the route's selections with origin route and its name.
        journal = os.path.join(self.folder.name, "journal.sqlite")
        rows = []
        deadline = time.monotonic() + 30
        while len(rows) < 2 and time.monotonic() < deadline:
            # The journal may still be opening on its own thread: its file
            # is there before its tables are.
            try:
                db = sqlite3.connect(f"file:{journal}?mode=ro", uri=True)
                try:
                    rows = db.execute("SELECT relay, input, origin, route FROM event"
                                      " WHERE kind = 'select' AND route IS NOT NULL ORDER BY id").fetchall()
                finally:
                    db.close()
            except sqlite3.Error:
                pass
            time.sleep(0.05)
        self.assertEqual(rows, [(1, 2, "route", "TX chain"), (2, 3, "route", "TX chain")])
        d.write('MMEM:STOR:STAT "bench"')
        self.assertEqual(self.error(), '0,"No error"')  # also: the store is done
        with open(os.path.join(self.folder.name, "bench.RFSwitchConfig"), "rb") as f:
            self.assertTrue(f.read().endswith(b"[Routes]\r\nTX chain=12,23\r\n\r\n"))

        with open(os.path.join(self.folder.name, "unsafe.RFSwitchConfig"), "wb") as f:
            f.write(b"[Relay 1]\r\nSelPosition=3\r\n[Relay 2]\r\nSelPosition=1\r\n")
        before = card_writes(self.trace)
        d.write('MMEM:LOAD:STAT "unsafe"')
        self.assertEqual(self.error(), '-221,"Settings conflict;interlock PA into analyzer"')
        self.assertEqual(card_writes(self.trace), before)
        self.assertEqual(d.query("ROUT:CLOS:STAT?"), "(@12,23)")
        self.assertEqual(self.error(), '0,"No error"')


class StuckInterlockTest(ServerCase):
    """A contact stuck closed (13) holds its rule on the card: from the
    start, and after the bank let it go."""
    default = "[Interlocks]\r\nPA into analyzer=13,21\r\n"
    card = {"HALVEX_SIM_STUCK": "26=1"}

    def test_a_contact_stuck_closed_keeps_its_rule(self):
        d = self.device
        conflict = '-221,"Settings conflict;interlock PA into analyzer"'
        # Read at start-up, before any selection was taken.
        self.assertEqual(d.query("ROUT:CLOS (@21);:SYST:ERR?;:ROUT:CLOS:STAT?"), conflict + ";(@)")
        self.assertEqual(d.query("ROUT:CLOS (@13);*OPC?"), "1")
        # Its release called: it still reads closed, so the rule holds.
        d.write("ROUT:CLOS (@12)")
        self.assertEqual(self.error(), '0,"No error"')
        before = card_writes(self.trace)
        self.assertEqual(d.query("ROUT:CLOS (@21);:SYST:ERR?;:ROUT:CLOS:STAT?"), conflict + ";(@12)")
        self.assertEqual(card_writes(self.trace), before)


class BrokenInterlockTest(ServerCase):
    """Both channels of a rule stuck closed: the card breaks the rule whatever
    the bank drives, and the instrument says so."""
    default = "[Interlocks]\r\nPA into analyzer=13,21\r\n"
    card = {"HALVEX_SIM_STUCK": "26=1,28=1"}

    def test_a_rule_the_card_breaks_is_questionable(self):
        d = self.device
        self.assertEqual(int(d.query("STAT:QUES:COND?")) & 4096, 4096)
        d.write("STAT:QUES:ENAB 4096")
        self.assertEqual(int(d.query("*STB?")) & 8, 8)
        # And the journal says so, from the start.
        self.wait_for_the_journal()
        words = []
        deadline = time.monotonic() + 30
        while not words and time.monotonic() < deadline:
            db = sqlite3.connect(f"file:{os.path.join(self.folder.name, 'journal.sqlite')}?mode=ro", uri=True)
            try:
                words = [row[0] for row in db.execute("SELECT word FROM event WHERE kind = 'interlock'")]
            finally:
                db.close()
            time.sleep(0.05)
        self.assertEqual(words, ['Interlock "PA into analyzer" broken on the card: 13 with 21 read closed'])


class FailedReleaseTest(ServerCase):
    """The card fails one call: the second write, switch 1's release of input 1."""
    card = {"HALVEX_SIM_FAIL": "WriteOutputBit:2"}

    def test_a_failed_release_is_made_again_at_the_next_selection(self):
        d = self.device
        self.assertEqual(d.query("ROUT:CLOS (@11);*OPC?"), "1")
        self.assertEqual(d.query("ROUT:CLOS (@12);:SYST:ERR?"), '-241,"Hardware missing;card status 5"')
        # Input 1 is still driven: the switch reads two contacts and is never proven.
        self.assertEqual(d.query("*OPC?;:ROUT:CLOS? (@12);:DIAG:STAT? (@1)"), "1;0;SEVERAL")
        self.assertEqual(self.error(), '-240,"Hardware error;not proven by readback: switch 1"')
        before = len(card_writes(self.trace))
        self.assertEqual(d.query("ROUT:CLOS (@13);*OPC?;:ROUT:CLOS? (@13)"), "1;1")
        writes = [line.split(" status=")[0] for line in card_writes(self.trace)[before:]]
        self.assertEqual(writes, ["WriteOutputBit device=0xFFFFFFFD bit=0 level=0x00",
                                  "WriteOutputBit device=0xFFFFFFFD bit=1 level=0x00",
                                  "WriteOutputBit device=0xFFFFFFFD bit=2 level=0xFF"])


class ClosureRuleTest(ServerCase):
    """The card fails the first call, switch 1's select of input 1: the retry
    is the closure, a repeated select of the closed input is none, and the
    journal counts what SCPI answers."""
    card = {"HALVEX_SIM_FAIL": "WriteOutputBit:1"}

    def test_one_rule_for_every_face(self):
        self.wait_for_the_journal()
        d = self.device
        self.assertEqual(d.query("ROUT:CLOS (@11);:SYST:ERR?"), '-241,"Hardware missing;card status 5"')
        self.assertEqual(d.query("DIAG:REL:CYCL? (@11)"), "0")
        self.assertEqual(d.query("ROUT:CLOS (@11);*OPC?;:DIAG:REL:CYCL? (@11)"), "1;1")
        self.assertEqual(d.query("ROUT:CLOS (@11);*OPC?;:DIAG:REL:CYCL? (@11)"), "1;1")
        self.assertEqual(d.query("ROUT:OPEN (@11);:ROUT:CLOS (@11);*OPC?;:DIAG:REL:CYCL? (@11)"), "1;2")
        db = sqlite3.connect(f"file:{os.path.join(self.folder.name, 'journal.sqlite')}?mode=ro", uri=True)
        try:
            closures = db.execute("SELECT count(*) FROM event WHERE kind = 'select' AND closure = 1").fetchone()[0]
            peers = {row[0] for row in db.execute("SELECT peer FROM event WHERE kind IN ('select', 'failed')")}
        finally:
            db.close()
        self.assertEqual(closures, 2)
        self.assertEqual(len(peers), 1)
        self.assertRegex(peers.pop(), r"^127\.0\.0\.1:\d+$")


class StuckRelayTest(ServerCase):
    # Switch 1's input 2 never reports; switch 2's input 3 always does.
    card = {"HALVEX_SIM_STUCK": "25=0,30=1"}

    def test_a_stuck_relay_is_questionable_and_fails_the_self_test(self):
        d = self.device
        self.assertEqual(d.query("*TST?"), "1")
        self.assertEqual(d.query("SYST:ERR:ALL?"),
                         '-330,"Self-test failed;switch 2 input 3 reads set without a selection"')
        started = time.monotonic()
        self.assertEqual(d.query("ROUT:CLOS (@12);*OPC?;:ROUT:CLOS? (@12)"), "1;0")
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        self.assertEqual(self.error(), '-240,"Hardware error;not proven by readback: switch 1"')
        self.assertEqual(int(d.query("STAT:QUES:COND?")) & 512, 512)
        d.write("STAT:QUES:ENAB 512")
        self.assertEqual(int(d.query("*STB?")) & 8, 8)
        self.assertEqual(d.query("*TST?"), "1")
        self.assertEqual(d.query("SYST:ERR:COUN?"), "2")


class DeadContactTest(ServerCase):
    # Switch 2's input 3 never reports: the example's selection is never proven.
    card = {"HALVEX_SIM_STUCK": "30=0"}

    def test_the_readme_example_gets_every_answer_in_time(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            example = f.read().split("```python\n", 1)[1].split("```", 1)[0]
        self.assertIn("127.0.0.1::5025::SOCKET", example)
        example = example.replace("127.0.0.1::5025::SOCKET", f"127.0.0.1::{self.port}::SOCKET")
        printed = []
        exec(example, {"print": lambda *values: printed.append(" ".join(map(str, values)))})
        self.assertRegex(printed[0], r"^Vornalis,Switch bank 5xSP4T,SIM,")
        self.assertEqual(printed[1:], ["1", "0", '-240,"Hardware error;not proven by readback: switch 2"'])

    def test_a_client_with_the_default_timeout_gets_its_answer(self):
        device = self.server.manager.open_resource(
            f"TCPIP0::127.0.0.1::{self.port}::SOCKET", read_termination="\n", write_termination="\n")
        self.assertEqual(device.timeout, 2000)
        device.write("ROUT:CLOS (@23)")
        self.assertEqual(device.query("*OPC?"), "1")
        self.assertEqual(device.query("ROUT:CLOS? (@23)"), "0")
        # Reported once: the next wait does not wait for the switch again.
        started = time.monotonic()
        self.assertEqual(device.query("*OPC?"), "1")
        self.assertLess(time.monotonic() - started, 0.9)
        self.assertEqual(device.query("SYST:ERR:ALL?"), '-240,"Hardware error;not proven by readback: switch 2"')
        device.close()


class AbsentCardTest(ServerCase):
    card = {"HALVEX_SIM_ABSENT": "1"}

    def test_the_command_is_told(self):
        d = self.device
        self.assertRegex(d.query("*IDN?"), r"^Vornalis,Switch bank 5xSP4T,SIM,")
        self.assertEqual(d.query("ROUT:CLOS (@12);:SYST:ERR?"), '-241,"Hardware missing;card status 5"')
        self.assertEqual(d.query("ROUT:CLOS:STAT?"), "(@12)")
        self.assertEqual(int(d.query("STAT:QUES:COND?")) & 1024, 1024)


class CommandLineFailureTest(unittest.TestCase):
    def run_program(self, *arguments):
        return subprocess.run([PROGRAM, *arguments], env=environment(), capture_output=True, timeout=60)

    def assert_fails_with_one_line(self, result, text):
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 2, stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertIn(text, stderr)
        self.assertEqual(result.stdout, b"")

    def test_bad_addresses(self):
        cases = [
            (["--remote", "127.0.0.1:99999"], "is not [ADDRESS:]PORT"),
            (["--remote", "localhost:5025"], "is not [ADDRESS:]PORT"),
            (["--remote", "1.2.3.4.5:80"], "is not [ADDRESS:]PORT"),
            (["--headless", "--remote", "0"], "is not [ADDRESS:]PORT"),
            (["--remote"], "Missing value"),
            (["--config-dir", "/nonexistent/folder"], "is not a folder"),
            (["--headless", "--listen"], "Unknown option 'listen'"),
        ]
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                self.assert_fails_with_one_line(self.run_program(*arguments), text)

    def test_a_port_in_use(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen()
            port = busy.getsockname()[1]
            self.assert_fails_with_one_line(
                self.run_program("--headless", "--remote", f"127.0.0.1:{port}"), f"127.0.0.1:{port}")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        RUNTIME_DIR = runtime
        result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
