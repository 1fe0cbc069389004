// Not a benchmark itself: one load, 100 updates and one write of a
// configuration file in a process of its own, as the program does them, with
// nothing warmed up beforehand. Prints the milliseconds taken; scripts/bench
// runs it beside bench/inifile_configparser.py on the same file.
//
//   bench_inifile_probe --make FILE MEGABYTES   writes a sample file
//   bench_inifile_probe FILE SECTIONS           times the work on it
#include "platform/TMemIniFile.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Sections of relay labels until the file reaches the size, the same text
// as bench_inifile's; prints how many sections were written.
int makeSample(const char* path, long megabytes)
{
    std::string out;
    const std::size_t size = std::size_t(megabytes) << 20;
    out.reserve(size + 512);
    long sections = 0;
    while (out.size() < size) {
        const std::string s = std::to_string(++sections);
        out += "[Relay " + s + "]\r\nInputBankLabel=INPUT BANK " + s + "\r\nRelayLabel=RELAY " + s
            + "\r\nOutputLabel=LABEL\r\nOutputNameLabel=OUTPUT " + s
            + "\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\nRightLabel=LABEL\r\nSelPosition=0\r\n\r\n";
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file.good())
        return 1;
    std::printf("%ld\n", sections);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--make")
        return makeSample(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s --make FILE MEGABYTES | %s FILE SECTIONS\n", argv[0], argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long sections = std::strtol(argv[2], nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    TMemIniFile ini(path);
    // Spread over the whole file, plus keys that do not exist yet.
    for (long i = 0; i < 100; ++i) {
        const QString section = QStringLiteral("Relay %1").arg(1 + i * sections / 100);
        ini.WriteString(section, i % 2 ? QStringLiteral("RelayLabel") : QStringLiteral("NewKey"),
                        QStringLiteral("UPDATED"));
    }
    ini.UpdateFile();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
