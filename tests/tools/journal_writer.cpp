// A second program on a journal file, driven by the journal test.
//
//   journal_writer FILE loop   writes selections for ever; after each one is
//                              committed (the journal's committed signal) it
//                              prints how many are; the test kills it.
//   journal_writer FILE        reads commands from stdin and answers each
//                              with one line:
//     open                 "open", or "refused <reason>"
//     select R FROM TO     a selection of switch R (inputs 0..4); "ok"
//     selects N            N selections, each closing a contact, every contact
//                          in turn; "ok"
//     history TIME         the selection at an ISO 8601 time: "known 12000",
//                          "stale" or "before"
//     commit               "committed", or "pending" when not in the file
//     state                "writing", or "stopped <reason>|<not written since>"
//     limit BYTES          no file of this process may grow past BYTES (as a
//                          full disk); "ok"
//     unlimit              the room is back; "ok"
//     wait MS              runs the event loop for MS; "ok"
//     quit                 ends normally (the journal writes its end row)
#include "journal/Journal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using vornalis::journal::Journal;
using vornalis::journal::parseJournalTime;
using vornalis::journal::SelectionAt;

namespace {

int loop(Journal& journal)
{
    for (long n = 0;;) {
        const int relay = int(n % 5) + 1;
        const TLine input = static_cast<TLine>(n % 4 + 1);
        journal.recordSelection(relay, ilNone, input, vornalis::bank::SelectionOrigin::Remote, 0, {}, true);
        const quint64 wanted = journal.queuedSequence();
        QEventLoop wait;
        QObject::connect(&journal, &Journal::committed, &wait, [&](quint64 upTo) {
            if (upTo >= wanted)
                wait.quit();
        });
        QTimer::singleShot(10000, &wait, [&] { wait.exit(1); });
        if (wait.exec() != 0)
            return 1;
        // Said only once the file holds it, as a remote answer is.
        std::printf("%ld\n", ++n);
        std::fflush(stdout);
    }
}

// A full disk, played by a file size limit; Windows has none such, and
// the full-disk case is tested on Linux only.
#ifndef _WIN32
// The largest number: no limit.
bool setFileLimit(unsigned long long bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = std::min(rlim_t(bytes), limit.rlim_max);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#else
bool setFileLimit(unsigned long long)
{
    return false;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // A write past the limit fails with EFBIG, as on a full disk, rather
    // than ending the process.
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QString error;
    auto journal = Journal::open(QString::fromLocal8Bit(argv[1]), &error);
    if (!journal) {
        std::printf("refused %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (argc > 2 && std::string(argv[2]) == "loop")
        return journal->waitUntilOpen() ? loop(*journal) : 1;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        QCoreApplication::processEvents();
        if (command == "open") {
            if (journal->waitUntilOpen())
                std::puts("open");
            else
                std::printf("refused %s\n", journal->stoppedReason().toLocal8Bit().constData());
        } else if (command == "select") {
            int relay = 0;
            int from = 0;
            int to = 0;
            in >> relay >> from >> to;
            // A selection of another input closes a contact, as the bank counts it.
            journal->recordSelection(relay, static_cast<TLine>(from), static_cast<TLine>(to),
                                     vornalis::bank::SelectionOrigin::Remote, 0, {}, from != to && to != 0);
            std::puts("ok");
        } else if (command == "selects") {
            long count = 0;
            in >> count;
            for (long n = 0; n < count; ++n)
                journal->recordSelection(int(n % 5) + 1, ilNone, static_cast<TLine>(n / 5 % 4 + 1),
                                         vornalis::bank::SelectionOrigin::Remote, 0, {}, true);
            std::puts("ok");
        } else if (command == "history") {
            std::string time;
            in >> time;
            const SelectionAt at = journal->selectionAt(parseJournalTime(QString::fromStdString(time)));
            std::string selection;
            for (int input : at.selection)
                selection += char('0' + input);
            std::printf("%s\n", at.kind == SelectionAt::Kind::Known   ? ("known " + selection).c_str()
                                : at.kind == SelectionAt::Kind::Stale ? "stale"
                                                                      : "before");
        } else if (command == "commit") {
            std::puts(journal->flushAndWait(3000) ? "committed" : "pending");
        } else if (command == "state") {
            if (journal->isWriting())
                std::puts("writing");
            else
                std::printf("stopped %s|%s\n", journal->stoppedReason().toLocal8Bit().constData(),
                            journal->notWrittenSince().toString(Qt::ISODateWithMs).toLocal8Bit().constData());
        } else if (command == "limit") {
            unsigned long long bytes = 0;
            in >> bytes;
            std::puts(setFileLimit(bytes) ? "ok" : "failed");
        } else if (command == "unlimit") {
            std::puts(setFileLimit(~0ULL) ? "ok" : "failed");
        } else if (command == "wait") {
            int ms = 0;
            in >> ms;
            QEventLoop wait;
            QTimer::singleShot(ms, &wait, &QEventLoop::quit);
            wait.exec();
            std::puts("ok");
        } else if (command == "quit") {
            break;
        } else {
            std::printf("unknown command %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
