"""The instrument page in a real browser: Debian's chromium, headless,
driven by python3-selenium through chromium-driver, against the real
headless program on loopback.

Usage: python3 browser_test.py PATH_TO_VORNALIS
"""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from station import Station, card_writes, free_port  # noqa: E402

PROGRAM = None


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # No sandbox as root; no traffic but loopback (the machine has no other).
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-extensions", "--window-size=1024,900",
                 f"--user-data-dir={profile}"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class PageTest(unittest.TestCase):
    def setUp(self):
        self.profile = tempfile.TemporaryDirectory()
        self.driver = browser(self.profile.name)
        self.stations = []

    def tearDown(self):
        self.driver.quit()
        for station in self.stations:
            self.assertEqual(station.close(), 0)
        self.profile.cleanup()

    def start(self, *extra, env_extra=None):
        station = Station(PROGRAM, *extra, env_extra=env_extra)
        self.stations.append(station)
        return station

    def selected(self, switch):
        return self.driver.execute_script(
            "const s = document.getElementById('switch-' + arguments[0]);"
            "return s ? s.dataset.selected : null;", switch)

    def open_page(self, station):
        self.driver.get(station.url("/"))
        WebDriverWait(self.driver, 20).until(lambda d: self.selected(1) is not None)

    def test_a_read_only_page_shows_the_labels_and_follows_scpi(self):
        station = self.start()
        self.open_page(station)
        state = station.state()
        for s in state["switches"]:
            card = self.driver.find_element(By.ID, f"switch-{s['switch']}")
            self.assertEqual(card.find_element(By.CLASS_NAME, "relay-label").text, s["relayLabel"])
            labels = [e.text for e in card.find_elements(By.CSS_SELECTOR, "li .label")]
            self.assertEqual(labels, [i["label"] for i in s["inputs"]])
        self.assertIn("Read-only", self.driver.find_element(By.ID, "mode").text)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "button"), [])

        # A selection over SCPI shows within 300 ms, in the page as loaded.
        self.driver.execute_script("window.notReloaded = true;")
        start = time.monotonic()
        self.assertEqual(station.query("ROUT:CLOS (@23);:ROUT:CLOS:STAT?"), "(@23)")
        WebDriverWait(self.driver, 5, poll_frequency=0.005).until(lambda d: self.selected(2) == "3")
        elapsed = time.monotonic() - start
        self.assertLess(elapsed, 0.3)
        self.assertTrue(self.driver.execute_script("return window.notReloaded === true;"))
        WebDriverWait(self.driver, 5).until(
            lambda d: d.find_element(By.ID, "switch-2").get_attribute("data-proven") == "true")
        self.assertIn("input 3 selected (remote)", self.driver.find_element(By.ID, "events").text)

        # Without --web-control nothing is driven from the web.
        writes = len(card_writes(station.trace))
        status, _ = station.http("POST", "/api/select", {"channel": 34},
                                 {"Content-Type": "application/json", "X-Vornalis-Token": "0" * 32})
        self.assertEqual(status, 403)
        self.assertEqual(len(card_writes(station.trace)), writes)

    def test_a_selection_on_the_page_is_a_click_on_the_pin(self):
        station = self.start("--web-control")
        self.open_page(station)
        self.assertEqual(station.query("ROUT:CLOS (@31);:ROUT:CLOS:STAT?"), "(@31)")
        WebDriverWait(self.driver, 5).until(lambda d: self.selected(3) == "1")

        before = len(card_writes(station.trace))
        self.driver.find_element(By.CSS_SELECTOR, "button[data-channel='34']").click()
        WebDriverWait(self.driver, 5, poll_frequency=0.005).until(lambda d: self.selected(3) == "4")
        by_page = card_writes(station.trace)[before:]
        self.assertTrue(self.driver.find_element(By.ID, "refusal").get_attribute("hidden"))
        self.assertIn("input 4 selected (web)", self.driver.find_element(By.ID, "events").text)

        # The same selection as SCPI makes it, which is a click on that pin.
        self.assertEqual(station.query("ROUT:CLOS (@31);:ROUT:CLOS:STAT?"), "(@31)")
        before = len(card_writes(station.trace))
        self.assertEqual(station.query("ROUT:CLOS (@34);:ROUT:CLOS:STAT?"), "(@34)")
        by_scpi = card_writes(station.trace)[before:]
        self.assertEqual(len(by_page), 2)  # the release of input 1, the select of input 4
        self.assertEqual(by_page, by_scpi)

    def test_the_page_tells_the_banks_status_items(self):
        # Switch 2 input 3 never makes contact; switch 4 input 2 reads closed
        # with nothing selected there.
        station = self.start(env_extra={"HALVEX_SIM_STUCK": "30=0,37=1"})
        self.open_page(station)
        station.query("ROUT:CLOS (@23);*OPC?")  # the wait fails: no contact
        self.assertIn("-240", station.query("SYST:ERR:ALL?"))
        # A fault is named once it has lasted two readbacks (a second apart);
        # a contact closed without a selection is STUCK three readbacks on.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and "(and 1 more)" not in station.state()["status"][0]["text"]:
            time.sleep(0.1)
        status = station.state()["status"]
        # The word and its time, the sentence with what to check, the count.
        self.assertRegex(status[0]["text"],
                         r"^Relay 2 \(RELAY 2\): NO CONTACT since \d\d:\d\d:\d\d \(and 1 more\)\. Input 3 was selected "
                         r"but reads open: check the relay's drive and its contact$")
        self.assertTrue(status[0]["alarm"])
        self.assertEqual(station.query("DIAG:STAT? (@2,4)"), "NO CONTACT,STUCK 2")
        badge = self.driver.find_element(By.ID, "card")
        WebDriverWait(self.driver, 5).until(lambda d: badge.text.startswith("Relay 2 (RELAY 2): NO CONTACT"))
        self.assertIn("bad", badge.get_attribute("class"))
        # Every switch in fault is drawn as one, selected or not.
        for switch in (2, 4):
            self.assertIn("fault", self.driver.find_element(By.ID, f"switch-{switch}").get_attribute("class"))
        self.assertNotIn("fault", self.driver.find_element(By.ID, "switch-1").get_attribute("class"))

    def test_a_foreign_host_is_refused(self):
        station = self.start("--web-control")
        for path in ("/", "/api/state", "/metrics"):
            status, body = station.http("GET", path, host=f"evil.example:{station.web_port}")
            self.assertEqual(status, 403, path)
            self.assertNotIn(b"token", body)
        self.driver.get(f"http://localhost:{station.web_port}/")
        WebDriverWait(self.driver, 20).until(lambda d: self.selected(1) is not None)


class BoundsTest(unittest.TestCase):
    """1 MB headers, crowds of 100 connections and a client that trickles
    its request: each is refused or closed, nothing is driven, the page
    answers afterwards, and the program's memory stays where it was."""

    def round(self, station):
        big = socket.create_connection(("127.0.0.1", station.web_port), timeout=10)
        try:
            big.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n")
        except OSError:
            pass  # refused and closed before the whole megabyte went
        big.close()
        crowd = [socket.create_connection(("127.0.0.1", station.web_port), timeout=10) for _ in range(100)]
        for s in crowd:
            s.close()

    def test_memory_stays_bounded(self):
        # Freed memory is handed back at once, so that what stays is what is held.
        options = os.environ.get("ASAN_OPTIONS", "")
        station = Station(PROGRAM, env_extra={"ASAN_OPTIONS": (options + ":" if options else "") +
                                              "quarantine_size_mb=0"})
        try:
            writes = len(card_writes(station.trace))
            slow = socket.create_connection(("127.0.0.1", station.web_port), timeout=30)
            slow.sendall(b"GET / HTTP/1.1\r\nHo")
            for _ in range(5):
                self.round(station)
            time.sleep(0.5)
            before = station.resident_kib()
            for _ in range(20):
                self.round(station)
            time.sleep(0.5)
            after = station.resident_kib()
            self.assertLess(after - before, 4096, f"{before} KiB, then {after} KiB")
            # The trickling client is closed at its deadline with 408.
            self.assertTrue(slow.recv(64).startswith(b"HTTP/1.1 408"))
            slow.close()
            status, _ = station.http("GET", "/api/state")
            self.assertEqual(status, 200)
            self.assertEqual(len(card_writes(station.trace)), writes)
        finally:
            self.assertEqual(station.close(), 0)


class CommandLineTest(unittest.TestCase):
    def test_a_web_port_in_use_ends_the_start(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            env = dict(os.environ)
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                env.pop(name, None)
            with tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([PROGRAM, "--headless", "--remote", f"127.0.0.1:{free_port()}", "--no-journal",
                                       "--web", f"127.0.0.1:{port}"], cwd=folder, env=env, capture_output=True,
                                      timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.decode().count("\n"), 1)
        self.assertIn(f"cannot serve the web page on 127.0.0.1 port {port}", done.stderr.decode())


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
