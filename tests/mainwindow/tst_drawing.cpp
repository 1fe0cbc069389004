// The whole window as drawn, and the arrow's turn when animation is chosen.
#include "MainWindowFixture.h"
#include "RenderSupport.h"
#include "TestRegistry.h"

#include "widgets/PaintBoxItem.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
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
        QCOMPARE(savePicture(image, QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow.png")), QString());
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
        QCOMPARE(savePicture(image, QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow-debug.png")), QString());
        // The four check boxes and their names stand in the bottom 64 pixels.
        QVERIFY(darkPixels(image, QRect(312, 434 + 24, 440, 19), 128) > 100);
        // The debug button moved up with the panel's bottom edge.
        QVERIFY(darkPixels(image, QRect(927, 32 + 380, 166, 22), 128) > 20);
    }

    // Every element looks the same at every screen scale: the pin numbers
    // are as dark as at scale 1 (within 10 levels), the wires and arrows
    // keep their colours. Probed at logical coordinates scaled to device
    // pixels, in the window rendered at each ratio and, in the row "on
    // screen", in what the screen shows at the window's own ratio (on a real
    // display under QT_SCALE_FACTOR, as the tests drawing_on_x_* run it).
    void sameDrawingAtEveryScale_data()
    {
        QTest::addColumn<qreal>("ratio");
        for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
            QTest::addRow("%g", ratio) << ratio;
        QTest::addRow("on screen") << 0.0;
    }
    void sameDrawingAtEveryScale()
    {
        QFETCH(qreal, ratio);
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();  // the picture stays as set up here
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        f.clickPin(0, ilRight);
        f.form->bSimulateSuccess->setChecked(true);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        f.form->ReadbackTimer->stop();
        f.form->grab();  // the first paint moves each body into place
        const auto rendered = [&](qreal r) {
            QImage image(QSizeF(f.form->size() * r).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(r);
            image.fill(Qt::white);
            QPainter painter(&image);
            f.form->render(&painter);
            return image;
        };
        const int top = 32;
        // The darkest pixel of the numbers: the middle of each pin circle of
        // switch 2, clear of the circle's outline.
        const auto darkestNumber = [&](const QImage& image, qreal r) {
            int least = 255;
            for (int p = ilRight; p <= ilCenter; ++p) {
                const vornalis::TRectF pin = f.relay(1)->PinCircleLoc[p];
                const QRectF middle(210 + pin.Left + 5, top + pin.Top + 5, pin.Width() - 10, pin.Height() - 10);
                const QRect box = QRectF(middle.topLeft() * r, middle.size() * r).toRect();
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        least = std::min(least, lightness(image.pixel(x, y)));
            }
            return least;
        };
        const int atScale1 = darkestNumber(rendered(1.0), 1.0);
        QImage image;
        if (ratio > 0) {
            image = rendered(ratio);
        } else {
            ratio = f.form->devicePixelRatioF();
            f.form->Invalidate();
            QTest::qWait(200);
            image = f.form->screen()->grabWindow(f.form->winId()).toImage();
            QCOMPARE(image.size(), (QSizeF(f.form->size()) * ratio).toSize());
        }
        QCOMPARE(savePicture(image, QStringLiteral(VORNALIS_BINARY_DIR "/mainwindow-scale-%1-%2.png")
                                        .arg(QGuiApplication::platformName())
                                        .arg(ratio)),
                 QString());
        const auto at = [&](QPointF logical) { return image.pixel((logical * ratio).toPoint()); };
        const int darkest = darkestNumber(image, ratio);
        QVERIFY2(darkest <= atScale1 + 10 && atScale1 < 40,
                 qPrintable(QStringLiteral("darkest number %1 at ratio %2, %3 at 1").arg(darkest).arg(ratio).arg(atScale1)));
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
