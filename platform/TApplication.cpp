/*
 * Keeps the program running when an event handler throws: notify catches standard exceptions and
 * hands them to showHandlerError, which shows the message through a replaceable dialogs object.
 * Construction also registers bundled fonts, and two static checks concern the display.
 */
#include "platform/TApplication.h"

#include <QDir>
#include <QFontDatabase>

#include <exception>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), fDialogs(std::make_unique<TQtDialogs>())
{
    // The switch picture pins its font family so every machine draws the
    // same pixels; where the system lacks it (Windows), the installer puts
    // the font files in fonts/ beside the program.
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    // A missing fonts folder lists no entries, so nothing is registered then.
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showHandlerError(e);
    }
    // Reached only after a caught exception; the event then counts as not handled.
    return false;
}

void TApplication::setDialogs(std::unique_ptr<TDialogs> dialogs)
{
    // A null argument keeps the current dialogs, so showHandlerError can use fDialogs without a
    // check.
    if (dialogs)
        fDialogs = std::move(dialogs);
}

void TApplication::showHandlerError(const std::exception& error)
{
    // The cast gives null when there is no application object or it is of another class; the
    // message then goes to the log.
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
        app->fDialogs->showError(activeWindow(), QString::fromUtf8(error.what()));
    else
        qWarning("%s", error.what());
}

QString TApplication::missingDisplay()
{
#if defined(Q_OS_LINUX)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // The prefix test also accepts variants such as wayland-egl. With offscreen the flag is false,
    // so the result is empty even without a display.
    const bool desktop = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (desktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                              "start it on a desktop, under xvfb-run, or with QT_QPA_PLATFORM=offscreen");
#endif
    return {};
}

bool TApplication::hasVisibleDisplay()
{
    const QString platform = platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
