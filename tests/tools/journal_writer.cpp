// Writes selections to the journal named on its command line, one
// transaction at a time, for ever; after each commit it prints how many
// selections are committed. The journal test kills it mid-write.
#include "journal/Journal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QString error;
    auto journal = vornalis::journal::Journal::open(QString::fromLocal8Bit(argv[1]), &error);
    if (!journal) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    for (long committed = 0;;) {
        const int relay = int(committed % 5) + 1;
        const TLine input = static_cast<TLine>(committed % 4 + 1);
        journal->recordSelection(relay, ilNone, input, vornalis::bank::SelectionOrigin::Remote);
        journal->flush();
        if (!journal->isWriting())
            return 1;
        std::printf("%ld\n", ++committed);
        std::fflush(stdout);
    }
}
