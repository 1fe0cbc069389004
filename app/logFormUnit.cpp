#include "app/logFormUnit.h"

#include <QVBoxLayout>

TLogForm* LogForm = nullptr;

TLogForm::TLogForm(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form1"));
    // Closing the log never ends the program; only the main window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    resize(331, 480);
}

void TLogForm::setLog(const QString& Value)
{
    Memo1->appendLine(Value);
}

QString TLogForm::getLog() const
{
    return Memo1->toPlainText();
}
