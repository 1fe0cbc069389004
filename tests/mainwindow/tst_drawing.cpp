// The whole window as drawn, and the arrow's turn when animation is chosen.
#include "MainWindowFixture.h"
#include "RenderSupport.h"
#include "TestRegistry.h"

#include "widgets/PaintBoxItem.h"

#include <QCheckBox>
#include <QPropertyAnimation>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTest>

using namespace testsupport;

class DrawingTest : public QObject {
    Q_OBJECT
private slots:
    void wholeWindowIsDrawn()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        f.clickPin(0, ilRight);
        f.clickPin(2, ilBottom);
        f.form->bSimulateSuccess->setChecked(true);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        f.relay(4)->lHovering = ilLeft;
        f.form->grab();  // the first paint moves each body into place
        const QImage image = f.form->grab().toImage();
        QVERIFY(image.save(QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow.png")));
        QCOMPARE(image.size(), QSize(1093, 498));

        // The switch panel begins under the 32-pixel top bar; switch 3 stands at X = 390.
        const int top = 32;
        QVERIFY(closeTo(image.pixel(390 + 130, top + 149), Qt::white, 6));
        QVERIFY(closeTo(image.pixel(390 + 130, top + 254), QColor(176, 196, 222), 6));
        // Switch 1: right input selected and read back: green line, green arrow pointing right.
        QVERIFY(closeTo(image.pixel(30 + 209, top + 170), QColor(0, 128, 0), 20));
        QVERIFY(closeTo(image.pixel(30 + 194, top + 201), QColor(0, 128, 0), 10));
        // Switch 2: nothing selected: dark red arrow pointing up.
        QVERIFY(closeTo(image.pixel(210 + 174, top + 181), QColor(139, 0, 0), 10));
        // Switch 5: the hovered input is blue.
        QVERIFY(closeTo(image.pixel(750 + 139, top + 170), QColor(0, 0, 255), 20));
        // The logo in the bottom-left corner of the panel.
        QVERIFY(darkPixels(image, QRect(0, top + 416, 92, 48), 200) > 20);
    }

    void debugPanelIsDrawnAtTheBottom()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        f.form->DebugDetailsButtonClick(f.form->DebugDetailsButton);
        QTRY_COMPARE(f.form->RelayPanel->height(), 402);
        const QImage image = f.form->grab().toImage();
        QVERIFY(image.save(QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow-debug.png")));
        // The four check boxes and their names stand in the bottom 64 pixels.
        QVERIFY(darkPixels(image, QRect(312, 434 + 24, 440, 19), 128) > 100);
        // The debug button moved up with the panel's bottom edge.
        QVERIFY(darkPixels(image, QRect(927, 32 + 380, 166, 22), 128) > 20);
    }

    // Every element looks the same at every screen scale: the pin numbers
    // are dark at the top of their circles, the wires and arrows keep their
    // colours. Probed at logical coordinates scaled to device pixels.
    void sameDrawingAtEveryScale_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
    }
    void sameDrawingAtEveryScale()
    {
        QFETCH(qreal, ratio);
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        f.clickPin(0, ilRight);
        f.form->bSimulateSuccess->setChecked(true);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        f.form->grab();  // the first paint moves each body into place
        QImage image(QSizeF(f.form->size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            f.form->render(&painter);
        }
        QVERIFY(image.save(QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow-scale-%1.png").arg(ratio)));
        const auto at = [&](QPointF logical) { return image.pixel((logical * ratio).toPoint()); };
        const auto box = [&](const QRectF& logical) {
            return QRectF(logical.topLeft() * ratio, logical.size() * ratio).toRect();
        };
        const int top = 32;
        // The number in the first pin circle of switch 2: its upper half is nearly black.
        const vornalis::TRectF pin = f.relay(1)->PinCircleLoc[ilRight];
        const QRectF upperHalf(210 + pin.Left + 3, top + pin.Top + 3, pin.Width() - 6, pin.Height() / 2 - 3);
        const int dark = darkPixels(image, box(upperHalf), 80);
        QVERIFY2(dark >= int(8 * ratio * ratio), qPrintable(QString::number(dark)));
        // Switch 1: green line and arrow; switch 2: dark red arrow pointing up.
        QVERIFY(closeTo(at({30 + 209, top + 170}), QColor(0, 128, 0), 20));
        QVERIFY(closeTo(at({30 + 194, top + 201}), QColor(0, 128, 0), 10));
        QVERIFY(closeTo(at({210 + 174, top + 181}), QColor(139, 0, 0), 10));
        QVERIFY(closeTo(at({390 + 130, top + 254}), QColor(176, 196, 222), 6));
    }

    void arrowTurnsInHalfASecondWhenAnimated()
    {
        MainWindowFixture f;
        f.form->bAnimated->setChecked(true);
        TRelayFrame* frame = f.relay(1);
        frame->doDrawArrow();  // from 0 up to 90
        QTRY_COMPARE_WITH_TIMEOUT(frame->PaintBox1->rotation(), 90.0, 2000);

        frame->ActualPosition = ilRight;
        frame->doDrawArrow();
        QPropertyAnimation* turn = frame->arrowAnimation();
        QVERIFY(turn);
        QCOMPARE(turn->duration(), 500);
        QCOMPARE(turn->easingCurve().type(), QEasingCurve::InOutQuad);
        QTest::qWait(150);
        const qreal partWay = frame->PaintBox1->rotation();
        QVERIFY2(partWay > 90.0 && partWay < 180.0, qPrintable(QString::number(partWay)));
        QTRY_COMPARE_WITH_TIMEOUT(frame->PaintBox1->rotation(), 180.0, 2000);
        QTRY_COMPARE(turn->state(), QAbstractAnimation::Stopped);
    }

    void aNewTurnCompletesTheRunningOne()
    {
        MainWindowFixture f;
        f.form->bAnimated->setChecked(true);
        TRelayFrame* frame = f.relay(0);
        frame->ActualPosition = ilTop;
        frame->doDrawArrow();  // 0 to 450: a long way
        QTest::qWait(50);
        QVERIFY(frame->PaintBox1->rotation() < 450.0);

        frame->ActualPosition = ilRight;
        frame->doDrawArrow();
        // The first turn ended at its target, and the second starts from there:
        // 270 degrees back, never reduced modulo 360.
        QCOMPARE(frame->arrowAnimation()->startValue().toReal(), 450.0);
        QCOMPARE(frame->arrowAnimation()->endValue().toReal(), 180.0);

        frame->doDrawArrow();  // the same angle again still completes the running turn
        QCOMPARE(frame->arrowAnimation()->startValue().toReal(), 180.0);
        QTRY_COMPARE_WITH_TIMEOUT(frame->PaintBox1->rotation(), 180.0, 2000);
    }

    void withoutAnimationTheArrowJumps()
    {
        MainWindowFixture f;
        TRelayFrame* frame = f.relay(3);
        frame->ActualPosition = ilLeft;
        frame->doDrawArrow();
        QCOMPARE(frame->PaintBox1->rotation(), 360.0);
    }
};

VORNALIS_TEST(DrawingTest);
#include "tst_drawing.moc"
