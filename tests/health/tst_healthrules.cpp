// The health window names the station's interlock rules, with or without a
// journal.
#include "TestRegistry.h"

#include "bank/SwitchBank.h"
#include "health/HealthWindow.h"
#include "tests/bank/FakeCardPort.h"

#include <QLabel>
#include <QTest>

// Compares the interlock text of a health window built over a fake card, with no journal. The
// first window shows the text for an empty rule set; the second, built after the bank has its
// rules, shows one line for each rule.
class HealthRulesTest : public QObject {
    Q_OBJECT
private slots:
    void listsTheRules()
    {
        FakeCardPort card;
        vornalis::bank::SwitchBank bank(card);
        {
            HealthWindow window(bank, nullptr);
            auto* list = window.findChild<QLabel*>(QStringLiteral("InterlockList"));
            QVERIFY(list);
            QCOMPARE(list->text(), QStringLiteral("No interlocks."));
        }
        vornalis::bank::InterlockRules rules;
        // Relays count from 0 here and from 1 in the text: {0, ilLeft} shows as 13 and {1,
        // ilRight} as 21.
        rules.rules.push_back({u"PA into analyzer", {{0, ilLeft}, {1, ilRight}}});
        rules.rules.push_back({u"Two sources", {{2, ilBottom}, {3, ilBottom}, {4, ilBottom}}});
        bank.setInterlocks(rules);
        HealthWindow window(bank, nullptr);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("InterlockList"))->text(),
                 QStringLiteral("Interlock \"PA into analyzer\": 13 with 21\n"
                                "Interlock \"Two sources\": 32 with 42 with 52"));
    }
};

VORNALIS_TEST(HealthRulesTest);
#include "tst_healthrules.moc"
