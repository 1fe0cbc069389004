// The switch panel from the keyboard and through assistive technology: the
// pins take Tab, the arrows, Enter, Space and the rename key; each pin is an
// accessible radio button that a press selects; every way of selecting is a
// click; the ring shows only while the panel has the keyboard.
#include "MainWindowFixture.h"
#include "RenderSupport.h"
#include "SelectionEffect.h"
#include "TestRegistry.h"

#include "mainwindow/PanelPins.h"
#include "widgets/StatusArea.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {

enum class Way { Click, Enter, Space, AccessiblePress };

void showActive(MainWindowFixture& f)
{
    f.form->show();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
}

// Tabs into the panel and walks to the pin with the arrows, from wherever
// the keyboard was: the edges stop the moves.
void keyToPin(MainWindowFixture& f, int relayIndex, TLine line)
{
    RelayPanelView* panel = f.form->RelayPanel;
    panel->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(panel, Qt::Key_Left);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(panel, Qt::Key_Up);
    for (int i = 0; i < relayIndex; ++i)
        QTest::keyClick(panel, Qt::Key_Right);
    for (int i = ilRight; i < line; ++i)
        QTest::keyClick(panel, Qt::Key_Down);
}

QAccessibleInterface* accessiblePin(MainWindowFixture& f, int relayIndex, TLine line)
{
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(f.form->RelayPanel);
    const QString prefix = QStringLiteral("Switch %1, input %2,").arg(relayIndex + 1).arg(int(line));
    for (int s = 0; panel && s < panel->childCount(); ++s) {
        QAccessibleInterface* grouping = panel->child(s);
        for (int p = 0; p < grouping->childCount(); ++p) {
            if (grouping->child(p)->text(QAccessible::Name).startsWith(prefix))
                return grouping->child(p);
        }
    }
    return nullptr;
}

void selectBy(Way way, MainWindowFixture& f, int relayIndex, TLine line)
{
    switch (way) {
    case Way::Click: f.clickPin(relayIndex, line); break;
    case Way::Enter:
    case Way::Space:
        keyToPin(f, relayIndex, line);
        QTest::keyClick(f.form->RelayPanel, way == Way::Enter ? Qt::Key_Return : Qt::Key_Space);
        // Away from the panel the drawing is the pointer's.
        f.form->SaveConfigButton->setFocus(Qt::TabFocusReason);
        break;
    case Way::AccessiblePress: {
        QAccessibleInterface* pin = accessiblePin(f, relayIndex, line);
        QVERIFY(pin && pin->actionInterface());
        pin->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
    }
    }
}

// What the focused control of the window is, as the operator sees it: the
// panel's pins, a control inside the panel's scene, or a widget.
QObject* focusStop(MainWindowFixture& f)
{
    RelayPanelView* panel = f.form->RelayPanel;
    if (QApplication::focusWidget() == panel) {
        if (panel->pinFocusShown())
            return panel;
        if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(panel->scene()->focusItem()))
            return proxy->widget();
    }
    return QApplication::focusWidget();
}

QImage panelPicture(MainWindowFixture& f)
{
    return f.form->RelayPanel->grab().toImage();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Enter, Space and an accessible press on a pin do exactly what a click
    // does: the same driver calls, log lines, timer and drawing, and the
    // same refusal where an interlock forbids the pin.
    void everyWayOfSelectingIsAClick_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("refused");
        const std::pair<const char*, Way> ways[] = {
            {"Enter", Way::Enter}, {"Space", Way::Space}, {"accessible press", Way::AccessiblePress}};
        for (const auto& [name, way] : ways) {
            QTest::addRow("%s", name) << int(way) << false;
            QTest::addRow("%s refused by an interlock", name) << int(way) << true;
        }
    }

    void everyWayOfSelectingIsAClick()
    {
        QFETCH(int, way);
        QFETCH(bool, refused);
        // 13 with 21 is forbidden: with 13 selected, 21 is refused.
        const auto rules = [](const QString& folder) {
            QFile file(folder + QStringLiteral("/Default.RFSwitchConfig"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Interlocks]\r\nPA into analyzer=13,21\r\n");
        };
        const int relayIndex = 1;
        const TLine line = refused ? ilRight : ilLeft;

        const auto effectBy = [&](Way w, QStringList& status) {
            MainWindowFixture f(rules);
            showActive(f);
            if (refused)
                f.clickPin(0, ilLeft);
            const SelectionEffect effect = effectOf(f, [&] { selectBy(w, f, relayIndex, line); });
            status = f.form->CardStatusLabel->items();
            return effect;
        };
        QStringList clickStatus;
        QStringList wayStatus;
        const SelectionEffect byClick = effectBy(Way::Click, clickStatus);
        const SelectionEffect byWay = effectBy(Way(way), wayStatus);

        QCOMPARE(byClick.trace.isEmpty(), refused);
        QCOMPARE(byClick.positions[relayIndex], refused ? int(ilNone) : int(line));
        QCOMPARE(byWay.newLogLines, byClick.newLogLines);
        QCOMPARE(byWay.trace, byClick.trace);
        QCOMPARE(byWay.driveBits, byClick.driveBits);
        QCOMPARE(byWay.positions, byClick.positions);
        QCOMPARE(byWay.timerActive, byClick.timerActive);
        QCOMPARE(byWay.timerInterval, byClick.timerInterval);
        QCOMPARE(wayStatus, clickStatus);
        QVERIFY(byWay.drawing == byClick.drawing);
    }

    // The ring is drawn only while the panel has the keyboard: a panel that
    // never had it, that lost it, or that a click gave it, is drawn alike.
    void theRingShowsOnlyWithTheKeyboard()
    {
        MainWindowFixture f;
        showActive(f);
        f.form->SaveConfigButton->setFocus(Qt::OtherFocusReason);
        panelPicture(f);  // the first paint moves each body into place
        const QImage untouched = panelPicture(f);

        keyToPin(f, 2, ilBottom);
        const QImage focused = panelPicture(f);
        QVERIFY(f.form->RelayPanel->pinFocusShown());
        QVERIFY(focused != untouched);
        // The ring stands around the focused pin and nowhere else.
        const QRectF pin = f.relay(2)->mapRectToScene(QRectF(f.relay(2)->PinCircleLoc[ilBottom].Left,
                                                              f.relay(2)->PinCircleLoc[ilBottom].Top, 0, 0));
        const QRect around = QRect(pin.topLeft().toPoint(), QSize(1, 1)).adjusted(-20, -20, 40, 40);
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                if (focused.pixel(x, y) != untouched.pixel(x, y))
                    QVERIFY2(around.contains(x, y), qPrintable(QStringLiteral("changed at %1,%2").arg(x).arg(y)));
            }
        }

        f.form->SaveConfigButton->setFocus(Qt::TabFocusReason);
        QVERIFY(panelPicture(f) == untouched);
        f.form->RelayPanel->setFocus(Qt::MouseFocusReason);
        QVERIFY(f.form->RelayPanel->hasFocus());
        QVERIFY(panelPicture(f) == untouched);
    }

    // Tab visits every control of the window, the pins and the panel's
    // details button among them, and Shift+Tab visits them in reverse.
    void tabReachesEveryControl()
    {
        MainWindowFixture f;
        showActive(f);
        f.form->DebugDetailsButtonClick(f.form->DebugDetailsButton);
        f.form->SaveConfigButton->setFocus(Qt::TabFocusReason);
        QWindow* window = f.form->windowHandle();

        QList<QObject*> forward{focusStop(f)};
        for (int i = 0; i < 30 && (forward.size() == 1 || forward.last() != forward.first()); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            forward.append(focusStop(f));
        }
        QCOMPARE(forward.last(), forward.first());
        const QList<QObject*> expected{f.form->SaveConfigButton, f.form->LoadConfigButton, f.form->RouteBox,
                                       f.form->SaveRouteButton,  f.form->RelayPanel,       f.form->DebugDetailsButton,
                                       f.form->bUseWriteOutputBit, f.form->bShowLog,       f.form->bAnimated,
                                       f.form->bSimulateSuccess, f.form->HealthButton};
        for (QObject* control : expected)
            QVERIFY2(forward.contains(control), qPrintable(control->objectName()));

        QList<QObject*> backward{focusStop(f)};
        for (qsizetype i = 1; i < forward.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            backward.prepend(focusStop(f));
        }
        QCOMPARE(backward, forward);
    }

    // The rename key opens the focused pin's label as a click on it does;
    // Enter keeps the text and the keyboard is back on the pins.
    void theRenameKeyRenamesTheFocusedLabel()
    {
        MainWindowFixture f;
        showActive(f);
        keyToPin(f, 3, ilLeft);
        QTest::keyClick(f.form->RelayPanel, RelayPanelView::kRenameKey);
        QVERIFY(f.form->inEditMode);
        QCOMPARE(f.form->LabelBeingEdited, f.relay(3)->InputLabels[ilLeft]);
        QVERIFY(!f.form->RelayPanel->pinFocusShown());

        QLineEdit* box = f.form->Edit1->lineEdit();
        QTest::keyClicks(box, QStringLiteral("Mixer"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!f.form->inEditMode);
        QCOMPARE(f.form->bank().label(3, vornalis::bank::LabelKey::Left), u"Mixer");
        QVERIFY(f.form->RelayPanel->pinFocusShown());
        // The arrows move on from the same pin.
        QTest::keyClick(f.form->RelayPanel, Qt::Key_Up);
        const auto* pins = f.form->RelayPanel->findChild<PanelPins*>();
        QVERIFY(pins->focus() == (vornalis::PinFocus{3, ilBottom}));
    }

    // A click on a pin takes the keyboard's place there: the arrows go on
    // from the pin clicked, not from where the keyboard last was.
    void aClickMovesTheKeyboardsPin()
    {
        MainWindowFixture f;
        showActive(f);
        keyToPin(f, 0, ilRight);
        f.clickPin(3, ilTop);
        const auto* pins = f.form->RelayPanel->findChild<PanelPins*>();
        QVERIFY(pins->focus() == (vornalis::PinFocus{3, ilTop}));
        f.form->RelayPanel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.form->RelayPanel, Qt::Key_Left);
        QVERIFY(pins->focus() == (vornalis::PinFocus{2, ilTop}));
        QCOMPARE(f.windows->station().bank.state(3).selected, ilTop);
    }

    // Each pin tells its switch, number and label, whether it is selected
    // and focused, and how its switch stands.
    void accessiblePinsTellWhatTheBankHolds()
    {
        MainWindowFixture f;
        showActive(f);
        f.form->bank().renameLabel(1, vornalis::bank::LabelKey::Left, u"Mixer");
        QAccessibleInterface* pin = accessiblePin(f, 1, ilLeft);
        QVERIFY(pin);
        QCOMPARE(pin->text(QAccessible::Name), QStringLiteral("Switch 2, input 3, Mixer"));
        QCOMPARE(pin->role(), QAccessible::RadioButton);
        QCOMPARE(pin->parent()->role(), QAccessible::Grouping);
        QVERIFY(pin->parent()->text(QAccessible::Name).startsWith(QStringLiteral("Switch 2, ")));
        QVERIFY(!pin->state().checked);
        QCOMPARE(pin->text(QAccessible::Description), QStringLiteral("No input selected"));

        f.clickPin(1, ilLeft);
        QVERIFY(pin->state().checked);
        QVERIFY(!accessiblePin(f, 1, ilTop)->state().checked);
        QVERIFY(pin->text(QAccessible::Description).startsWith(QStringLiteral("Input 3 selected, not proven")));
        f.waitPastSettling();
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(pin->text(QAccessible::Description),
                 QStringLiteral("Input 3 selected, proven: Input 3 reads closed and the others open: the route through "
                               "this switch is proven (OK)"));

        QVERIFY(!pin->state().focused);
        keyToPin(f, 1, ilLeft);
        QVERIFY(pin->state().focused);
        QCOMPARE(QAccessible::queryAccessibleInterface(f.form->RelayPanel)->focusChild(), pin);
        QVERIFY(pin->rect().contains(f.form->RelayPanel->viewport()->mapToGlobal(f.pinCentre(1, ilLeft).toPoint())));
    }

    // The top bar's controls are named for a screen reader; the status
    // area's name carries every item.
    void topBarControlsHaveNames()
    {
        MainWindowFixture f;
        QCOMPARE(QAccessible::queryAccessibleInterface(f.form->RouteBox)->text(QAccessible::Name),
                 QStringLiteral("Routes"));
        const QString status = QAccessible::queryAccessibleInterface(f.form->CardStatusLabel)->text(QAccessible::Name);
        QCOMPARE(status, QStringLiteral("Status: ") + f.form->CardStatusLabel->items().join(QStringLiteral("; ")));
        // The details button drawn in the panel is the panel's last child.
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(f.form->RelayPanel);
        QAccessibleInterface* last = panel->child(panel->childCount() - 1);
        QVERIFY(last);
        QCOMPARE(last->role(), QAccessible::Button);
        QCOMPARE(last->text(QAccessible::Name), QStringLiteral("v Debugger Details v"));
        QCOMPARE(panel->indexOfChild(last), panel->childCount() - 1);
        // The boxes say what they do, beyond the names they show.
        for (QCheckBox* box : {f.form->bUseWriteOutputBit, f.form->bShowLog, f.form->bAnimated, f.form->bSimulateSuccess}) {
            const QString name = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty() && name != box->text(), qPrintable(box->text()));
        }
    }
};

VORNALIS_TEST(KeyboardTest);
#include "tst_keyboard.moc"
