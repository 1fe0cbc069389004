"""/metrics against a real Prometheus (Debian's prometheus): promtool
accepts the text, and a Prometheus started here, scraping every second on
loopback with storage of its own, answers queries for every switch and
sees a closures counter grow after a selection; loaded with the alerting
rules the package installs, it evaluates every one of them and fires the
interlock's on a station whose rule the card reads broken.

Usage: python3 prometheus_test.py PATH_TO_VORNALIS
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from station import Station, free_port, port_open  # noqa: E402

PROGRAM = None
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "prometheus",
                     "vornalis-rules.yml")


class PrometheusTest(unittest.TestCase):
    def setUp(self):
        self.station = None
        self.folder = tempfile.TemporaryDirectory()
        self.prometheus = None

    def tearDown(self):
        if self.prometheus:
            self.prometheus.terminate()
            self.prometheus.wait(timeout=30)
        if self.station:
            self.assertEqual(self.station.close(), 0)
        self.folder.cleanup()

    def start_prometheus(self, extra_config=""):
        """A Prometheus scraping the station every second, evaluating as often."""
        config = os.path.join(self.folder.name, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n" + extra_config +
                    "scrape_configs:\n  - job_name: vornalis\n    static_configs:\n"
                    f"      - targets: ['127.0.0.1:{self.station.web_port}']\n")
        self.prometheus_port = free_port()
        self.prometheus = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(self.folder.name, 'data')}",
             f"--web.listen-address=127.0.0.1:{self.prometheus_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Prometheus listens before its storage is open and answers 503 until
        # then: wait for its readiness endpoint, not for the port.
        deadline = time.monotonic() + 60
        while not self.prometheus_ready():
            self.assertIsNone(self.prometheus.poll(), "prometheus ended")
            self.assertLess(time.monotonic(), deadline, "prometheus did not become ready")
            time.sleep(0.2)

    def api(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.prometheus_port}{path}", timeout=10) as response:
            answer = json.load(response)
        self.assertEqual(answer["status"], "success")
        return answer["data"]

    def query(self, expression):
        return self.api("/api/v1/query?" + urllib.parse.urlencode({"query": expression}))["result"]

    def prometheus_ready(self):
        if not port_open(self.prometheus_port):
            return False
        try:
            with urllib.request.urlopen(
                    f"http://127.0.0.1:{self.prometheus_port}/-/ready", timeout=10) as response:
                return response.status == 200
        except urllib.error.HTTPError:
            return False

    def wait_for(self, expression, holds, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            result = self.query(expression)
            if holds(result):
                return result
            self.assertLess(time.monotonic(), deadline, f"{expression}: {result}")
            time.sleep(0.25)

    def test_promtool_and_a_scraping_prometheus(self):
        self.station = Station(PROGRAM, journal=True)
        # The journal's writer opens its file on a thread of its own: it
        # shows as written once it is.
        deadline = time.monotonic() + 20
        while True:
            status, text = self.station.http("GET", "/metrics")
            self.assertEqual(status, 200)
            if b"\nvornalis_journal_ok 1\n" in text:
                break
            self.assertLess(time.monotonic(), deadline, "the journal never showed as written")
            time.sleep(0.1)
        check = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout.decode() + check.stderr.decode())

        self.assertEqual(self.station.query("ROUT:CLOS (@23);:ROUT:CLOS:STAT?"), "(@23)")
        self.start_prometheus()

        proven = self.wait_for("vornalis_switch_proven", lambda r: len(r) == 5)
        self.assertEqual(sorted(s["metric"]["switch"] for s in proven), ["1", "2", "3", "4", "5"])
        counter = 'vornalis_contact_closures_total{switch="2",input="3"}'
        first = float(self.wait_for(counter, lambda r: len(r) == 1)[0]["value"][1])
        self.assertGreaterEqual(first, 1)
        self.assertEqual(self.station.query("ROUT:CLOS (@24);:ROUT:CLOS (@23);:ROUT:CLOS:STAT?"), "(@23)")
        self.wait_for(counter, lambda r: len(r) == 1 and float(r[0]["value"][1]) == first + 1)
        up = self.query('up{job="vornalis"}')
        self.assertEqual(up[0]["value"][1], "1")

    def test_the_packaged_alert_rules_on_a_real_station(self):
        # Contacts 13 and 21 (input bits 26 and 28) stuck closed: the rule
        # pairing them is broken whatever the station drives.
        self.station = Station(PROGRAM, journal=True, env_extra={"HALVEX_SIM_STUCK": "26=1,28=1"},
                               files={"Default.RFSwitchConfig": "[Interlocks]\r\nPA into analyzer=13,21\r\n"})
        self.start_prometheus(f"rule_files:\n  - '{RULES}'\n")
        firing = self.wait_for('ALERTS{alertname="VornalisInterlockBroken",alertstate="firing"}',
                               lambda r: len(r) == 1)
        self.assertEqual(firing[0]["metric"]["rule"], "PA into analyzer")
        self.assertEqual(firing[0]["metric"]["severity"], "critical")
        # Every rule is evaluated without an error, on series the station has.
        deadline = time.monotonic() + 30
        while True:
            rules = [rule for group in self.api("/api/v1/rules")["groups"] for rule in group["rules"]]
            if rules and all(rule["health"] == "ok" for rule in rules):
                break
            self.assertLess(time.monotonic(), deadline, rules)
            time.sleep(0.25)
        self.assertEqual(len(rules), 5)
        with open(RULES, encoding="utf-8") as f:
            names = sorted(set(re.findall(r"\bvornalis_[a-z_]+", f.read())))
        self.assertIn("vornalis_interlock_broken", names)
        for name in names:
            self.assertTrue(self.query(f"count({name})"), f"the station exports no {name}")
        self.assertEqual(self.query('ALERTS{alertname="VornalisCardError"}'), [])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
