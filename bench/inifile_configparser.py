"""The configuration benchmark's other side: Python's configparser doing what
bench_inifile_probe does with the engine. Loads FILE (cp1252), updates 100
keys spread over its SECTIONS sections, adding half of them, writes it back
with CR LF line ends, and prints the milliseconds taken."""
import configparser
import sys
import time


def main(path, sections):
    start = time.perf_counter()
    config = configparser.ConfigParser(interpolation=None, strict=False)
    config.optionxform = str  # keys keep their case, as the engine keeps them
    config.read(path, encoding="cp1252")
    for i in range(100):
        section = f"Relay {1 + i * sections // 100}"
        config[section]["RelayLabel" if i % 2 else "NewKey"] = "UPDATED"
    with open(path, "w", encoding="cp1252", newline="\r\n") as handle:
        config.write(handle, space_around_delimiters=False)
    print(f"{(time.perf_counter() - start) * 1000:.3f}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
