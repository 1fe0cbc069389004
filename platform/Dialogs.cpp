/*
 * Runs the program's dialogs with Qt's own and translates both ways: filters and buttons go in as
 * Qt values, answers come back as TModalResult or an optional string. An empty optional means that
 * the operator cancelled.
 */
#include "platform/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

QString TQtDialogs::toQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts go in pairs of description and patterns, and a last part without a partner is dropped.
    // "A|*.x;*.y|B|*.z" becomes "A (*.x *.y);;B (*.z)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return entries.join(QStringLiteral(";;"));
}

std::optional<QString> TQtDialogs::runSaveDialog(QWidget* parent, const QString& filter)
{
    // No overwrite question and no added extension: the caller decides both.
    const QString name = QFileDialog::getSaveFileName(parent, QString(), QString(), toQtFilter(filter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // Qt reports a cancelled dialog as an empty name.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> TQtDialogs::runOpenDialog(QWidget* parent, const QString& filter)
{
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), toQtFilter(filter));
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

namespace {

QMessageBox::StandardButton toStandardButton(TModalResult result)
{
    switch (result) {
    case mrOk: return QMessageBox::Ok;
    case mrCancel: return QMessageBox::Cancel;
    case mrYes: return QMessageBox::Yes;
    case mrNo: return QMessageBox::No;
    case mrNone: break;
    }
    return QMessageBox::NoButton;
}

// Anything but Ok, Yes or No counts as Cancel, so a box closed without an answer never reads as
// consent.
TModalResult toModalResult(int button)
{
    switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrCancel;
    }
}

QMessageBox::Icon toIcon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Warning: return QMessageBox::Warning;
    case TMsgDlgType::Error: return QMessageBox::Critical;
    case TMsgDlgType::Information: return QMessageBox::Information;
    case TMsgDlgType::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

TModalResult TQtDialogs::messageDlg(QWidget* parent, const QString& text, TMsgDlgType type,
                                    const QList<TModalResult>& buttons, TModalResult defaultButton)
{
    QMessageBox box(toIcon(type), QStringLiteral("Vornalis"), text, QMessageBox::NoButton, parent);
    for (TModalResult b : buttons)
        box.addButton(toStandardButton(b));
    // With mrNone the choice of default button is left to Qt.
    if (defaultButton != mrNone)
        box.setDefaultButton(toStandardButton(defaultButton));
    box.exec();
    // The clicked button is asked for, rather than the value of exec(), and goes back through
    // toModalResult to the caller's numbers.
    return toModalResult(box.standardButton(box.clickedButton()));
}

void TQtDialogs::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("Vornalis"), text, QMessageBox::Ok);
}

std::optional<QString> TQtDialogs::inputText(QWidget* parent, const QString& caption, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
    // Only the flag tells a cancelled dialog from an empty text that was confirmed, which is
    // returned as a valid answer.
    if (!ok)
        return std::nullopt;
    return text;
}
