// The smallest Qt programs, for finding out whether Qt runs at all where the
// program does not (the Windows build under wine): "core" prints from a
// QCoreApplication and ends; "window" shows a label on the platform Qt
// chose, says which, and ends.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "core") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("Qt %s: a core application runs\n", qVersion());
        return 0;
    }
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("The smallest window"));
    label.show();
    QTimer::singleShot(1000, &app, [&] {
        std::printf("Qt %s: a window on the %s platform, visible: %s\n", qVersion(),
                    qPrintable(QGuiApplication::platformName()), label.isVisible() ? "yes" : "no");
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
