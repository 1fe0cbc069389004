// Names in configuration files match without regard to case through the
// engine's own folding table, which must agree with Qt's folding everywhere
// so that the program matches names as the rest of Qt would.
#include "TestRegistry.h"

#include "configfile/CaseFolding.h"

#include <QChar>
#include <QTest>

class TestCaseFolding : public QObject {
    Q_OBJECT

private slots:
    void everyCodePointFoldsAsQtFoldsIt()
    {
        int differences = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            const char32_t ours = CaseFolding::fold(c);
            const char32_t qts = QChar::toCaseFolded(c);
            if (ours != qts && ++differences <= 10)
                qWarning("U+%04X folds to U+%04X, Qt folds it to U+%04X", unsigned(c), unsigned(ours),
                         unsigned(qts));
        }
        QCOMPARE(differences, 0);
    }
};

VORNALIS_TEST(TestCaseFolding);

#include "tst_casefolding.moc"
