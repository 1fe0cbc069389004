"""Reads the benchmarks' JSON results and prints the table of figures and
targets. Exits 1 when any target is missed or a figure is missing."""
import json
import sys


def load(paths):
    runs = []
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            runs.extend(json.load(handle)["benchmarks"])
    return runs


def pick(runs, name, aggregate=None):
    """The run whose name starts with `name` (and, when given, the aggregate)."""
    for run in runs:
        if not run["name"].startswith(name) or run.get("error_occurred"):
            continue
        if aggregate is None or run.get("aggregate_name") == aggregate:
            return run
    return None


def in_unit(run, unit):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    return run["real_time"] * scale[run["time_unit"]] / scale[unit]


def main(paths):
    runs = load(paths)
    rows = []

    def timing(label, name, unit, target):
        run = pick(runs, name, "median")
        figure = in_unit(run, unit) if run else None
        rows.append((label, figure, unit, target, "at most"))

    timing("full render of the main window (five frames, offscreen)", "BM_FullRender", "us", 1000)
    timing("pointer move over the panel: hover scan and repaint", "BM_PointerMove", "us", 1500)
    # The same with a screen reader's layer on (bench_accessible.py); left
    # out where no private desktop could be started.
    for label, name, target in (("full render, accessibility layer on", "BM_FullRenderAccessible", 1000),
                                ("pointer move, accessibility layer on", "BM_PointerMoveAccessible", 1500)):
        run = pick(runs, name, "median")
        if run:
            figure = in_unit(run, "us") if run.get("accessible") == 1 else None
            rows.append((label, figure, "us", target, "at most"))
    timing("one readback tick without the repaint", "BM_ReadbackTick", "us", 50)
    timing("click on a pin: mouse-down to the last driver call", "BM_Click", "us", 100)
    timing("the bank's status items worked out again after a readback (a fault, a journal stopped)",
           "BM_StatusItems", "us", 10)

    small = pick(runs, "BM_LogAppend/1000/", "median")
    large = pick(runs, "BM_LogAppend/1000000/", "median")
    ratio = in_unit(large, "us") / in_unit(small, "us") if small and large else None
    rows.append(("log append at 1,000,000 lines vs at 1,000 lines", ratio, "x", 2, "at most"))

    memory = pick(runs, "BM_LogMemoryPerLine")
    rows.append(("log memory per 40-character line at 1,000,000 lines",
                 memory["bytes_per_line"] if memory else None, "bytes", 300, "at most"))

    bounded = pick(runs, "BM_LogMemoryBounded")
    rows.append(("log memory at 2,000,000 appended lines over that at 1,000,000",
                 bounded["growth_percent"] if bounded else None, "%", 1, "at most"))

    startup = pick(runs, "BM_Startup")
    rows.append(("start-up: process start to the window painted (offscreen)",
                 in_unit(startup, "ms") if startup else None, "ms", 300, "at most"))

    idle = pick(runs, "BM_IdleHour")
    rows.append(("an idle hour (3,600 ticks): heap growth",
                 idle["heap_growth_bytes"] if idle else None, "bytes", 0, "at most"))

    # Against Python's sqlite3 writing the same two rows and committing in WAL
    # mode on its own thread, measured in the same run: the journal hands the
    # rows to a thread of its own, which costs a wake-up on top; the target is
    # one and a half times what Python needed.
    click = pick(runs, "BM_JournalClickCpu")
    reference = pick(runs, "JournalClickCpu/python")
    rows.append(("journal: CPU per click (release and select, committed), vs 1.5 x Python in-thread",
                 click["cpu_time"] if click and click["time_unit"] == "us" else None, "us",
                 round(1.5 * reference["cpu_time"], 2) if reference else 0, "at most"))
    million = pick(runs, "BM_JournalMillion")
    rows.append(("journal: database bytes per event at 1,000,000 events",
                 million["bytes_per_event"] if million else None, "bytes", 100, "at most"))
    rows.append(("journal: selected channels at a time T among 1,000,000 events",
                 in_unit(million, "ms") if million else None, "ms", 10, "at most"))

    ini_small = pick(runs, "loadUpdateWrite/1/", "median")
    ini_large = pick(runs, "loadUpdateWrite/10/", "median")
    ini_ratio = in_unit(ini_large, "ms") / in_unit(ini_small, "ms") if ini_small and ini_large else None
    rows.append(("configuration file: load, 100 updates, write: 10 MB vs 1 MB", ini_ratio, "x", 12, "at most"))

    engine = pick(runs, "ConfigVsPython/engine", "median")
    python = pick(runs, "ConfigVsPython/python", "median")
    speedup = in_unit(python, "ms") / in_unit(engine, "ms") if engine and python else None
    rows.append(("configuration file, 10 MB, fresh process: Python configparser vs engine",
                 speedup, "x", 20, "at least"))

    timing("remote *IDN? round trip on loopback", "BM_RemoteIdn", "us", 100)
    pipelined = pick(runs, "BM_RemotePipelined")
    rows.append(("remote: 10,000 pipelined ROUT:CLOS? queries",
                 pipelined["queries_per_second"] if pipelined else None, "/s", 20000, "at least"))
    timing("remote ROUT:CLOS to its last driver call (bounded by its round trip)", "BM_RemoteClose", "us", 150)
    idn = pick(runs, "BM_RemoteIdn", "median")
    echo = pick(runs, "BM_RemoteEcho", "median")
    rows.append(("remote *IDN? round trip vs a plain loopback echo, same run",
                 in_unit(idn, "us") / in_unit(echo, "us") if idn and echo else None, "x", 1.25, "at most"))
    close = pick(runs, "BM_RemoteClose", "median")
    locked = pick(runs, "BM_RemoteCloseLockHeld", "median")
    rows.append(("remote ROUT:CLOS by the holder of the station's lock, minus without it, same run",
                 in_unit(locked, "us") - in_unit(close, "us") if close and locked else None, "us", 5, "at most"))
    # Only where the bench could serve VXI-11 (port 111 as root, or rpcbind).
    vxi11 = pick(runs, "BM_Vxi11Idn", "median")
    if vxi11:
        rows.append(("*IDN? over VXI-11 (write and read calls) vs over the raw socket, same run",
                     in_unit(vxi11, "us") / in_unit(idn, "us") if idn else None, "x", 2, "at most"))
    proven = pick(runs, "BM_RemoteProven", "median")
    rows.append(("remote close and *OPC? until proven, simulated 10 ms settle",
                 proven["switchings_per_second"] if proven else None, "/s", 95, "at least"))
    timing("remote close and *OPC? until proven: median round trip", "BM_RemoteProven", "ms", 25)

    reader = pick(runs, "BM_RemoteNonReader")
    rows.append(("remote: a client not reading a 64 KiB line of queries, server resident growth",
                 reader["rss_growth_bytes"] / 2**20 if reader else None, "MiB", 2, "at most"))
    rows.append(("remote: the slowest *IDN? of another client meanwhile",
                 in_unit(reader, "ms") if reader else None, "ms", 10, "at most"))

    # What the journal adds to a remote close (its answer waits for the
    # commit), against one commit of the same rows by Python's sqlite3 in WAL
    # mode on the calling thread, plus 25 us for the hand-over to the
    # writer's thread and back.
    close_on = pick(runs, "BM_RemoteClose_median")
    close_off = pick(runs, "BM_RemoteCloseNoJournal", "median")
    commit = pick(runs, "JournalCommitWall/python")
    rows.append(("journal: added cost per remote close (on minus off), vs a Python WAL commit + 25 us",
                 in_unit(close_on, "us") - in_unit(close_off, "us") if close_on and close_off else None, "us",
                 round(in_unit(commit, "us") + 25, 2) if commit else 0, "at most"))
    timing("web: GET /metrics on loopback, request to whole answer", "BM_WebMetrics", "ms", 1)
    timing("web: a change to its event on an open stream (from the SCPI line)", "BM_WebStreamChange", "ms", 5)
    download = pick(runs, "BM_WebDownload_median")
    rows.append(("web: journal download of 1,000,000 events, read as it comes",
                 download["rows_per_second"] if download else None, "rows/s", 100000, "at least"))
    held = pick(runs, "BM_WebDownloadHeld")
    rows.append(("web: four journal downloads held unread for 10 s, server resident growth",
                 held["rss_growth_bytes"] / 2**20 if held else None, "MiB", 2, "at most"))

    headless = pick(runs, "BM_HeadlessMemory")
    rows.append(("headless, journal off: resident growth from 10,000 to 300,000 remote closes",
                 headless["rss_growth_bytes"] / 1e6 if headless else None, "MB", 2, "at most"))

    width = max(len(row[0]) for row in rows)
    print()
    print(f"{'measure':<{width}}  {'figure':>12}  {'target':>16}  holds")
    print("-" * (width + 40))
    missed = 0
    for label, figure, unit, target, sense in rows:
        holds = figure is not None and (figure <= target if sense == "at most" else figure >= target)
        missed += 0 if holds else 1
        shown = "missing" if figure is None else f"{figure:,.2f} {unit}"
        print(f"{label:<{width}}  {shown:>12}  {('<= ' if sense == 'at most' else '>= ') + format(target, ',') + ' ' + unit:>16}  {'yes' if holds else 'NO'}")
    print()
    print(f"{len(rows) - missed} passed, {missed} failed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
