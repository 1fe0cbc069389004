#include "app/Startup.h"

#include "app/ProgramWindows.h"
#include "app/logFormUnit.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "widgets/RelayPanelView.h"
#include "platform/TApplication.h"

#include <QEvent>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace {

// The readable name of an exception's class.
QString kindOf(const std::exception& e)
{
    const char* name = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        const QString readable = QString::fromLatin1(demangled);
        std::free(demangled);
        return readable;
    }
#endif
    return QString::fromLatin1(name);
}

// An error that escaped start-up: said on stderr and, where someone can see
// it, in a message box.
int reportStartupFailure(const std::exception& e)
{
    const QString message = QString::fromUtf8(e.what());
    std::fprintf(stderr, "Vornalis could not start: %s: %s\n", kindOf(e).toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
    if (TApplication::hasVisibleDisplay())
        QMessageBox::critical(nullptr, QStringLiteral("Vornalis"), kindOf(e) + QStringLiteral(": ") + message);
    return 1;
}

// Calls the hook once the switch panel, the last part of the window to be
// painted, has been painted for the first time.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(TOstrelForm* form, std::function<void(TOstrelForm*)> hook)
        : QObject(nullptr), fForm(form), fHook(std::move(hook))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (fHook && event->type() == QEvent::Paint) {
            auto hook = std::move(fHook);
            fHook = nullptr;
            QMetaObject::invokeMethod(this, [this, hook] { hook(fForm); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    TOstrelForm* fForm;
    std::function<void(TOstrelForm*)> fHook;
};

}  // namespace

int runVornalis(int& argc, char** argv, const StartupHooks& hooks)
{
    TApplication app(argc, argv);
    std::unique_ptr<ProgramWindows> windows;
    try {
        windows = std::make_unique<ProgramWindows>();
    } catch (const std::exception& e) {
        return reportStartupFailure(e);
    }
    TOstrelForm* mainWindow = windows->mainWindow();

    FirstPaintWatcher watcher(mainWindow, hooks.afterFirstPaint);
    if (hooks.afterFirstPaint)
        mainWindow->RelayPanel->viewport()->installEventFilter(&watcher);
    mainWindow->show();
    const int exitCode = app.exec();
    mainWindow->RelayPanel->viewport()->removeEventFilter(&watcher);
    return exitCode;
}
