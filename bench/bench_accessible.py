"""The full render and the pointer move of bench_vornalis with the desktop's
accessibility layer on: the program on a virtual display (xcb) with a
private session bus and AT-SPI bus, Qt's bridge always on
(QT_LINUX_ACCESSIBILITY_ALWAYS_ON), as a screen reader would have it. The
results are renamed BM_FullRenderAccessible and BM_PointerMoveAccessible and
written as Google Benchmark JSON for scripts/bench_table.py.

Usage: python3 bench_accessible.py PATH_TO_BENCH_VORNALIS OUT.json
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "accessibility"))
from atspi_pin_test import Desktop, Skip  # noqa: E402  the test's own private desktop


def main(bench, out_path):
    with tempfile.TemporaryDirectory() as folder:
        try:
            desktop = Desktop(folder)
        except Skip as e:
            print(f"accessibility layer not available, rows left out: {e}")
            with open(out_path, "w", encoding="utf-8") as handle:
                json.dump({"benchmarks": []}, handle)
            return
        try:
            raw = os.path.join(folder, "raw.json")
            env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            subprocess.run([os.path.abspath(bench), "--benchmark_filter=FullRender|PointerMove",
                            "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                            f"--benchmark_out={raw}", "--benchmark_out_format=json"],
                           cwd=folder, env=env, check=True)
            with open(raw, encoding="utf-8") as handle:
                runs = json.load(handle)["benchmarks"]
        finally:
            desktop.close()
    for run in runs:
        for name in ("BM_FullRender", "BM_PointerMove"):
            if run["name"].startswith(name):
                run["name"] = run["name"].replace(name, name + "Accessible", 1)
    with open(out_path, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": runs}, handle, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
