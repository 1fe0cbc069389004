"""The switch panel through the desktop's accessibility stack: the real
program on a virtual X display, a private D-Bus session bus with the AT-SPI
bus and registry on it, and pyatspi as the assistive technology. It finds
the program, finds a pin by its accessible name, presses it, and expects
the card's trace to show the selection's driver call.

A step of the set-up that cannot run here ends the test as skipped (exit
code 77), naming the step; a fault of the program fails it.

Usage: python3 atspi_pin_test.py PATH_TO_VORNALIS
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
STEP_TIMEOUT = 60  # seconds; a busy machine may run two builds beside this


class Skip(Exception):
    pass


def wait_for(what, condition, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """Xvfb, a session bus and the AT-SPI bus, all private to this test."""

    def __init__(self, folder):
        self.processes = []
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.start_display()
        self.start_session_bus()
        self.start_accessibility_bus()

    def start_display(self):
        # A server that named its display but takes no connection (seen once
        # on a loaded machine) is replaced by another.
        for _ in range(3):
            if self.start_one_display():
                return
        raise Skip("starting Xvfb: three servers named a display but took no connection")

    def start_one_display(self):
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise Skip("starting Xvfb: not installed (Debian's xvfb)")
        read, write = os.pipe()
        process = subprocess.Popen([xvfb, "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                   pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(process)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Skip("starting Xvfb: it named no display")
        self.env["DISPLAY"] = ":" + number
        return self.display_answers(process, f"/tmp/.X11-unix/X{number}")

    def display_answers(self, process, path):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and process.poll() is None:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(path)
                    return True
                except OSError:
                    time.sleep(0.1)
        process.kill()
        process.wait()
        self.processes.remove(process)
        return False

    def start_session_bus(self):
        daemon = shutil.which("dbus-daemon")
        if not daemon:
            raise Skip("starting a session bus: dbus-daemon not installed (Debian's dbus)")
        process = subprocess.Popen([daemon, "--session", "--nofork", "--print-address=1"], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(process)
        address = process.stdout.readline().strip()
        if not address:
            raise Skip("starting a session bus: dbus-daemon printed no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.access(launcher, os.X_OK):
            raise Skip("starting the AT-SPI bus: at-spi-bus-launcher not installed (Debian's at-spi2-core)")
        # The launcher owns org.a11y.Bus on the session bus and starts the
        # accessibility bus, on which the registry is started when first asked.
        self.processes.append(subprocess.Popen([launcher, "--launch-immediately"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        try:
            wait_for("org.a11y.Bus on the session bus", lambda: subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0, timeout=20)
        except AssertionError as e:
            raise Skip(f"starting the AT-SPI bus: {e}")

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def card_writes(trace):
    """The trace's lines that change the card (readback only reads)."""
    with open(trace, encoding="utf-8") as f:
        return [line for line in f if not line.startswith("ReadInputBit")]


def find_application(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_named(root, name, depth=8):
    """The first accessible called name below root, breadth first."""
    level = [root]
    for _ in range(depth):
        below = []
        for node in level:
            try:
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is None:
                        continue
                    if child.name == name:
                        return child
                    below.append(child)
            except Exception:  # a window still being built may answer with errors
                continue
        level = below
    return None


def run(program, folder):
    desktop = Desktop(folder)
    process = None
    try:
        # Imported once the private buses exist: libatspi connects to the
        # bus it finds at its first use.
        os.environ.update({k: desktop.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        try:
            import pyatspi
        except ImportError as e:
            raise Skip(f"importing pyatspi: {e} (Debian's python3-pyatspi)")

        # Switch 2's input 3 is labelled Mixer in the file the program loads.
        configuration = os.path.join(folder, "bench.RFSwitchConfig")
        with open(configuration, "w", encoding="utf-8", newline="") as f:
            f.write("[Relay 2]\r\nLeftLabel=Mixer\r\n")
        trace = os.path.join(folder, "card.trace")
        env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   HALVEX_SIM_TRACE=trace, HALVEX_SIM_SETTLE_MS="0")
        process = subprocess.Popen([program, "--no-journal", configuration], cwd=folder, env=env)

        def started():
            # A program that ended says why at once, not after the whole wait.
            if process.poll() is not None:
                raise AssertionError(f"the program ended with {process.returncode} before it was found")
            return find_application(pyatspi, process.pid)
        app = wait_for("the program among the AT-SPI applications", started)
        name = "Switch 2, input 3, Mixer"
        pin = wait_for(f"a pin called {name!r}", lambda: find_named(app, name))
        assert pin.getRole() == pyatspi.ROLE_RADIO_BUTTON, pin.getRoleName()
        assert pin.parent.name.startswith("Switch 2, "), pin.parent.name
        assert not pin.getState().contains(pyatspi.STATE_CHECKED)

        writes_before = len(card_writes(trace))
        action = pin.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
        assert press is not None, f"no press action among {names}"
        action.doAction(press)

        # Input k of switch r (from 0) is driven by output bit 4r + k - 1.
        select_bit = f" bit={4 * 1 + 3 - 1} "
        new_writes = wait_for("the select call in the card's trace",
                              lambda: [w for w in card_writes(trace)[writes_before:] if select_bit in w])
        assert new_writes[-1].startswith("WriteOutputBit"), new_writes
        wait_for("the pin checked", lambda: pin.getState().contains(pyatspi.STATE_CHECKED))
        assert pin.description.startswith("Input 3 selected"), pin.description
        assert process.poll() is None, "the program ended"
        print(f"pressed {name!r}: {new_writes[-1].strip()}")
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        desktop.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        try:
            run(os.path.abspath(sys.argv[1]), folder)
        except Skip as e:
            print(f"SKIP: {e}")
            return SKIPPED
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
