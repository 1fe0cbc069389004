#include "platform/TApplication.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), fDialogs(std::make_unique<TQtDialogs>())
{
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        fDialogs->showError(activeWindow(), QString::fromUtf8(e.what()));
    }
    return false;
}

void TApplication::setDialogs(std::unique_ptr<TDialogs> dialogs)
{
    if (dialogs)
        fDialogs = std::move(dialogs);
}

bool TApplication::hasVisibleDisplay()
{
    const QString platform = platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
