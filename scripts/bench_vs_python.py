"""Times the configuration engine against Debian's Python configparser on the
same 10 MB file: load, 100 updates, write, each in a fresh process as the
program would run it. Repeats both in turn and writes the medians as a
benchmark JSON file that bench_table.py reads.

    bench_vs_python.py PROBE PYTHON_SIDE OUTPUT_JSON [REPETITIONS]"""
import json
import os
import shutil
import statistics
import subprocess
import sys


def timed(command):
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return float(result.stdout.split()[-1])


def main(probe, python_side, output, repetitions=5):
    folder = os.path.join(os.path.dirname(os.path.abspath(output)), "vs-python")
    os.makedirs(folder, exist_ok=True)
    sample = os.path.join(folder, "sample.RFSwitchConfig")
    sections = subprocess.run([probe, "--make", sample, "10"], check=True, capture_output=True,
                              text=True).stdout.split()[-1]
    times = {"engine": [], "python": []}
    for _ in range(repetitions):
        # Each side starts from the same file, so neither reads what the
        # other wrote.
        for side, command in (("engine", [probe]), ("python", ["/usr/bin/python3", python_side])):
            path = os.path.join(folder, side + ".RFSwitchConfig")
            shutil.copyfile(sample, path)
            times[side].append(timed(command + [path, sections]))
    for side, values in times.items():
        print(f"{side}: " + ", ".join(f"{v:.1f}" for v in values) + " ms")
    runs = [{"name": f"ConfigVsPython/{side}", "aggregate_name": "median",
             "real_time": statistics.median(values), "time_unit": "ms"} for side, values in times.items()]
    with open(output, "w", encoding="utf-8") as handle:
        json.dump({"benchmarks": runs}, handle, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], *[int(a) for a in sys.argv[4:5]])
