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
    TDialogs& dialogs() { return *fDialogs; }

    // True where a person can see a window (not the offscreen or minimal platforms).
    static bool hasVisibleDisplay();

private:
    std::unique_ptr<TDialogs> fDialogs;
};
