// The application object: an exception that escapes an event handler is
// shown to the operator in an error box, and the program goes on.
#pragma once

#include "platform/Dialogs.h"

#include <QApplication>

#include <memory>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The seam the error box goes through; the application keeps ownership
    // of the dialogs it is given.
    void setDialogs(std::unique_ptr<TDialogs> dialogs);

    // True where a person can see a window (not the offscreen or minimal platforms).
    static bool hasVisibleDisplay();

    // Before the application exists: why no window system can be reached
    // (a desktop platform chosen, or none, and neither X11 nor Wayland
    // named), or empty when one may be. Qt would otherwise abort.
    static QString missingDisplay();

    // Shows an error that ended an event handler in the application's error box.
    static void showHandlerError(const std::exception& error);

    // Runs an event handler; an exception it raises is shown in the error box
    // and the program goes on. Handlers reached through Qt's signals are run
    // this way, so that no exception unwinds through Qt's own frames.
    template <typename Handler>
    static void runHandler(Handler&& handler)
    {
        try {
            handler();
        } catch (const std::exception& error) {
            showHandlerError(error);
        }
    }

private:
    std::unique_ptr<TDialogs> fDialogs;
};
