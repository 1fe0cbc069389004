"""The instrument page in a real browser: Debian's chromium, headless,
driven by python3-selenium through chromium-driver, against the real
headless program on loopback.

Usage: python3 browser_test.py PATH_TO_VORNALIS
"""

import datetime
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from station import Station, card_writes, free_port  # noqa: E402

PROGRAM = None
# Where the page's screenshots are kept for a look; a scratch folder when unset.
SCREENSHOTS = os.environ.get("VORNALIS_SCREENSHOTS") or tempfile.mkdtemp(prefix="vornalis-screens-")

STATION_FILE = "[Interlocks]\nPA into analyzer=13,21\nTwo loads=34,44\n"


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, as
    Chromium writes its screenshots."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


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


def texts(driver, selector):
    """The text of every element the selector finds, read in one step of the
    page's own: a list made again between finding and reading cannot leave a
    stale element."""
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText);", selector)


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
        # No button that selects; the download form's only reads.
        self.assertEqual([b.text for b in self.driver.find_elements(By.TAG_NAME, "button")], ["Download CSV"])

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
        # The list has every item, the alarms marked, the faults' details under them.
        WebDriverWait(self.driver, 5).until(lambda d: texts(self.driver, "#status-items .item-text") == [
            item["text"] for item in station.state()["status"]])
        first = self.driver.execute_script("const e = document.querySelector('#status-items li');"
                        "return {alarm: e.classList.contains('alarm'), detail: e.querySelector('.detail').innerText};")
        self.assertTrue(first["alarm"])
        self.assertIn("Relay 4 (RELAY 4): STUCK 2", first["detail"])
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


class LabPageTest(unittest.TestCase):
    """The page's parts for a lab engineer, at a desk's width and a phone's:
    the station's identity, status items, routes (selected from the page),
    interlocks, the last hour's timeline, local times, the layout, and an
    accessible name for every control."""

    def setUp(self):
        self.profile = tempfile.TemporaryDirectory()
        self.driver = browser(self.profile.name)
        self.station = Station(PROGRAM, "--web-control", journal=True, files={"Default.RFSwitchConfig": STATION_FILE})

    def tearDown(self):
        self.driver.quit()
        self.assertEqual(self.station.close(), 0)
        self.profile.cleanup()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def view(self, width):
        """The page at that width (a phone's below 500 px), as tall as its content."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 500})
        # The timeline is drawn again for the column's new width.
        WebDriverWait(self.driver, 20).until(lambda d: self.js(
            "const s = document.querySelector('#timeline svg');"
            "return s && Math.abs(s.getAttribute('width') - document.getElementById('timeline').clientWidth) <= 8;"))
        height = self.js("return document.documentElement.scrollHeight;")
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500})
        return self.screenshot(width)

    def screenshot(self, width):
        """The page as it is now, kept for a look, as rows of pixels."""
        path = os.path.join(SCREENSHOTS, f"page-{width}.png")
        with open(path, "wb") as f:
            f.write(self.driver.get_screenshot_as_png())
        with open(path, "rb") as f:
            return png_pixels(f.read())

    def probe_points(self):
        """The points the picture is probed at (switch 1's and 4's left
        borders, the legend's swatches of inputs 12 and 43), with a mark of
        the timeline drawing they were measured on."""
        return self.js(
            "const mid = (r) => [Math.floor((r.left + r.right) / 2), Math.floor((r.top + r.bottom) / 2)];"
            "const border = (r) => [Math.floor(r.left) + 1, Math.floor((r.top + r.bottom) / 2)];"
            "const cards = document.querySelectorAll('.switch');"
            "const swatch = (c) => document.querySelector(`#timeline g[data-legend='${c}'] > rect`);"
            "const svg = document.querySelector('#timeline svg');"
            "if (!svg.dataset.probe) svg.dataset.probe = String(Math.random());"
            "return {drawing: svg.dataset.probe, points: [border(cards[0].getBoundingClientRect()),"
            " border(cards[3].getBoundingClientRect()), mid(swatch(12).getBoundingClientRect()),"
            " mid(swatch(43).getBoundingClientRect())]};")

    def box(self, selector):
        return self.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};", selector)

    def boxes(self, selector):
        return self.js("return [...document.querySelectorAll(arguments[0])].map((e) => {"
                       "const r = e.getBoundingClientRect();"
                       "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom}; });", selector)

    def unnamed_controls(self):
        """The role and DOM node of every button, link and input in the
        accessibility tree that has no name; and how many there are."""
        self.driver.execute_cdp_cmd("Accessibility.enable", {})
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        controls = ("button", "link", "textbox", "DateTime", "InputTime", "Date", "spinbutton", "combobox", "checkbox",
                    "searchbox")
        found, unnamed = 0, []
        for node in nodes:
            role = node.get("role", {}).get("value")
            if node.get("ignored") or role not in controls:
                continue
            found += 1
            if not str(node.get("name", {}).get("value", "")).strip():
                unnamed.append((role, node.get("backendDOMNodeId")))
        return found, unnamed

    def test_the_lab_page(self):
        station = self.station
        self.assertEqual(station.query('ROUT:PATH:DEF "TX chain",(@12,23,31);:ROUT:PATH:DEF "RX",(@14,22);*OPC?'), "1")
        # The browser in a zone of its own, half an hour off the hour.
        self.driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": "Asia/Kolkata"})
        self.driver.get(station.url("/"))
        WebDriverWait(self.driver, 20).until(
            lambda d: len(d.find_elements(By.CSS_SELECTOR, "#routes button")) == 2 and
            d.find_element(By.ID, "station-scpi").text.startswith("TCPIP::"))

        # The station as *IDN? names it, and where it is reached.
        header = {name: self.driver.find_element(By.ID, "station-" + name).text
                  for name in ("host", "identification", "scpi", "page")}
        self.assertEqual(header["identification"], station.query("*IDN?"))
        self.assertEqual(header["host"], socket.gethostname())
        self.assertEqual(header["scpi"], f"TCPIP::127.0.0.1::{station.remote_port}::SOCKET")
        self.assertEqual(header["page"], station.url("/"))

        # The rules as the station file writes them; a route chosen on the page.
        rules = texts(self.driver, "#interlocks li")
        self.assertEqual(rules, ["PA into analyzer 13,21", "Two loads 34,44"])
        self.driver.find_element(By.CSS_SELECTOR, "#routes li[data-route='TX chain'] button").click()
        WebDriverWait(self.driver, 10).until(lambda d: "in-effect" in d.find_element(
            By.CSS_SELECTOR, "#routes li[data-route='TX chain']").get_attribute("class"))
        self.assertEqual(station.state()["routeInEffect"], "TX chain")
        self.assertEqual(station.query("ROUT:CLOS:STAT?"), "(@12,23,31)")
        self.assertNotIn("in-effect", self.driver.find_element(
            By.CSS_SELECTOR, "#routes li[data-route='RX']").get_attribute("class"))
        self.assertIn("input 2 selected (web)", self.driver.find_element(By.ID, "events").text)
        # A route the interlocks refuse: the page says so.
        self.assertEqual(station.query('ROUT:PATH:DEF "Into PA",(@13,21);*OPC?'), "1")
        WebDriverWait(self.driver, 10).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#routes li[data-route='Into PA'] button"))
        self.driver.find_element(By.CSS_SELECTOR, "#routes li[data-route='Into PA'] button").click()
        refusal = self.driver.find_element(By.ID, "refusal")
        WebDriverWait(self.driver, 10).until(lambda d: refusal.is_displayed())
        self.assertEqual(refusal.text, 'Not selected: Refused by interlock "PA into analyzer": 13 with 21')

        # The status items listed as the bank gives them.
        def items_listed(d):
            listed = texts(self.driver, "#status-items .item-text")
            return listed and listed == [item["text"] for item in station.state()["status"]]
        WebDriverWait(self.driver, 10).until(items_listed)

        # One closure and many.
        WebDriverWait(self.driver, 10).until(
            lambda d: d.find_element(By.CSS_SELECTOR, "#channel-12 .count").text == "pin 12 · 1 closure")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#channel-11 .count").text, "pin 11 · 0 closures")

        # Event times in the browser's local time, the UTC time in the hover.
        times = self.js("return [...document.querySelectorAll('#events time')].slice(0, 3).map((e) => ({"
                        "text: e.innerText, datetime: e.getAttribute('datetime'), title: e.title}));")
        self.assertTrue(times)
        for e in times:
            utc = datetime.datetime.fromisoformat(e["datetime"].replace("Z", "+00:00"))
            local = utc + datetime.timedelta(hours=5, minutes=30)
            today = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=5, minutes=30)).date()
            self.assertEqual(e["text"], local.strftime("%H:%M:%S" if local.date() == today else "%Y-%m-%d %H:%M:%S"))
            self.assertEqual(e["title"], utc.strftime("%Y-%m-%d %H:%M:%S.") +
                             f"{utc.microsecond // 1000:03d} UTC")

        # The timeline shows the route proven once the journal holds it (the
        # page draws it again every 15 s).
        WebDriverWait(self.driver, 40).until(lambda d: self.js(
            "return [...document.querySelectorAll(\"#timeline g.band[data-switch='1'] g[data-input='2'] > title\")]"
            ".some((t) => t.textContent.includes(', proven'));"))
        for width in (1280, 390):
            with self.subTest(width=width):
                self.view(width)
                cards = self.boxes(".switch")
                self.assertEqual(len(cards), 5)
                self.assertLessEqual(self.js("return document.documentElement.scrollWidth;"), width)
                if width == 1280:
                    # One row: the same top, side by side.
                    self.assertEqual({round(c["top"]) for c in cards}, {round(cards[0]["top"])})
                    for a, b in zip(cards, cards[1:]):
                        self.assertLessEqual(a["right"], b["left"])
                else:
                    # One column, one card under the other.
                    self.assertEqual({round(c["left"]) for c in cards}, {round(cards[0]["left"])})
                    for a, b in zip(cards, cards[1:]):
                        self.assertLessEqual(a["bottom"], b["top"])
                # Each Select button beside its input's label, never under it.
                rows = self.js("return [...document.querySelectorAll('.switch li')].map((li) => {"
                               "const l = li.querySelector('.label').getBoundingClientRect();"
                               "const b = li.querySelector('button').getBoundingClientRect();"
                               "return [l.right, l.top, l.bottom, b.left, b.top, b.bottom]; });")
                self.assertEqual(len(rows), 20)
                for label_right, label_top, label_bottom, button_left, button_top, button_bottom in rows:
                    self.assertLessEqual(label_right, button_left)
                    self.assertLess(button_top, label_bottom)
                    self.assertGreater(button_bottom, label_top)
                # Pixels: the proven switch's green border, a switch with
                # nothing selected in grey; the timeline drawn in the page,
                # its legend in the inputs' colours. The page draws its
                # timeline again now and then: the points are taken before and
                # after the picture, and a picture between two layouts (or two
                # drawings) is taken again.
                wanted = [(0, 128, 0), (0x9A, 0xA5, 0xB1), (0xF2, 0xA9, 0x3B), (0x54, 0xA2, 0x4B)]
                for attempt in range(5):
                    before = self.probe_points()
                    _, _, pixels = self.screenshot(width)
                    after = self.probe_points()
                    if before == after:
                        break
                self.assertEqual(before, after, "the page kept changing under the picture")
                seen = [pixels[y][x] for x, y in after["points"]]
                self.assertEqual(seen, wanted)

        # Every button, link and input has a name a screen reader says.
        found, unnamed = self.unnamed_controls()
        self.assertGreaterEqual(found, 20 + 3 + 3 + 3)  # inputs, routes, the form, the footer's links
        self.assertEqual(unnamed, [])

    def test_the_download_form_refuses_what_the_station_would(self):
        self.driver.get(self.station.url("/"))
        WebDriverWait(self.driver, 20).until(lambda d: d.find_element(By.ID, "download-from").get_attribute("value"))
        refusal = self.driver.find_element(By.ID, "download-refusal")
        for start, end, words in (("2026-05-01T00:00:00", "2026-06-01T00:00:01", "at most 31 days"),
                                  ("2026-05-02T00:00:00", "2026-05-01T00:00:00", "must come after")):
            self.js("document.getElementById('download-from').value = arguments[0];"
                    "document.getElementById('download-to').value = arguments[1];", start, end)
            self.driver.find_element(By.ID, "download-button").click()
            WebDriverWait(self.driver, 5).until(lambda d: refusal.is_displayed())
            self.assertIn(words, refusal.text)
            # The station refuses the same period with the same words.
            status, body = self.station.http("GET", f"/api/journal.csv?from={start}Z&to={end}Z")
            self.assertEqual(status, 400)
            self.assertIn(words, body.decode())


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
