// The log window: one line for every driver call a selection makes. Hidden
// until the operator shows it; its close box only hides it.
#pragma once

#include "widgets/LogMemo.h"

#include <QWidget>

class TLogForm : public QWidget {
    Q_OBJECT
public:
    explicit TLogForm(QWidget* parent = nullptr);

    LogMemo* Memo1;

    // Appends Value as a new last line.
    void setLog(const QString& Value);
    // The whole text, lines joined by line breaks.
    QString getLog() const;
};

// The log window, set while the application creates it.
extern TLogForm* LogForm;
