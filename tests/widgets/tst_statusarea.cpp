// The top bar's status line: shortened to the width it has whenever its
// text or its width changes, shown or not yet shown.
#include "TestRegistry.h"

#include "widgets/StatusArea.h"

#include <QTest>

class StatusAreaTest : public QObject {
    Q_OBJECT
private slots:
    void theLineFitsItsWidthWhateverChangedLast()
    {
        QWidget window;
        StatusArea area(&window);
        const QString longLine =
            QStringLiteral("/home/operator/.local/share/Vornalis/journal.sqlite not used: database is locked by another program");
        const auto fits = [&area] {
            return area.fontMetrics().horizontalAdvance(area.text()) <= area.contentsRect().width() &&
                   area.text().endsWith(QChar(0x2026));
        };
        // Laid out before the window is shown, as the top bar is at start.
        area.setGeometry(0, 0, 200, 20);
        area.setItems({longLine}, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(fits(), qPrintable(area.text()));

        area.setItems({longLine + QStringLiteral(" (again)")}, true);
        QVERIFY2(fits(), qPrintable(area.text()));

        const QString shown = area.text();
        area.resize(320, 20);
        QVERIFY2(fits(), qPrintable(area.text()));
        QVERIFY(area.text().size() > shown.size());

        // A line that fits is shown whole; the hover text always is.
        area.setItems({QStringLiteral("Card ready")}, false);
        QCOMPARE(area.text(), QStringLiteral("Card ready"));
        QCOMPARE(area.toolTip(), QStringLiteral("Card ready"));
    }
};

VORNALIS_TEST(StatusAreaTest);
#include "tst_statusarea.moc"
