// The one seam through which the program asks the operator something: file
// dialogs, questions and error boxes. The program uses the Qt dialogs; tests
// put a scripted implementation in their place.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

enum class TMsgDlgType { Warning, Error, Information, Confirmation };

// Results and buttons of a message box, with their usual numbers.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // filter: "Description|*.ext". Returns the chosen file, or nothing when cancelled.
    virtual std::optional<QString> runSaveDialog(QWidget* parent, const QString& filter) = 0;
    virtual std::optional<QString> runOpenDialog(QWidget* parent, const QString& filter) = 0;
    // Returns the button answered, mrCancel when the box is closed without one.
    virtual TModalResult messageDlg(QWidget* parent, const QString& text, TMsgDlgType type,
                                    const QList<TModalResult>& buttons, TModalResult defaultButton) = 0;
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // One line of text: the text entered, or nothing when cancelled.
    virtual std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt) = 0;
};

class TQtDialogs : public TDialogs {
public:
    std::optional<QString> runSaveDialog(QWidget* parent, const QString& filter) override;
    std::optional<QString> runOpenDialog(QWidget* parent, const QString& filter) override;
    TModalResult messageDlg(QWidget* parent, const QString& text, TMsgDlgType type,
                            const QList<TModalResult>& buttons, TModalResult defaultButton) override;
    void showError(QWidget* parent, const QString& text) override;
    std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt) override;

    // "Description|*.ext" in the form Qt's file dialogs take.
    static QString toQtFilter(const QString& filter);
};
