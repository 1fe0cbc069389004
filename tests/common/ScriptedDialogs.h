// Answers the program's dialogs and questions from a script, and records
// what was asked.
#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

#include <deque>

namespace testsupport {

class ScriptedDialogs : public TDialogs {
public:
    struct Question {
        QString text;
        TMsgDlgType type;
        QList<TModalResult> buttons;
        TModalResult defaultButton;
    };

    // Answers for the file dialogs, in order: a file name, or nothing for Cancel.
    std::deque<std::optional<QString>> fileAnswers;
    std::deque<TModalResult> questionAnswers;
    // Answers for the text prompts, in order: a text, or nothing for Cancel.
    std::deque<std::optional<QString>> textAnswers;

    QList<Question> questions;
    QStringList errors;
    QStringList fileFilters;
    QStringList prompts;

    std::optional<QString> runSaveDialog(QWidget*, const QString& filter) override { return nextFile(filter); }
    std::optional<QString> runOpenDialog(QWidget*, const QString& filter) override { return nextFile(filter); }

    TModalResult messageDlg(QWidget*, const QString& text, TMsgDlgType type, const QList<TModalResult>& buttons,
                            TModalResult defaultButton) override
    {
        questions.append({text, type, buttons, defaultButton});
        if (questionAnswers.empty())
            return mrCancel;
        const TModalResult answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }

    void showError(QWidget*, const QString& text) override { errors.append(text); }

    std::optional<QString> inputText(QWidget*, const QString&, const QString& prompt) override
    {
        prompts.append(prompt);
        if (textAnswers.empty())
            return std::nullopt;
        const bool cancelled = !textAnswers.front().has_value();
        QString text = cancelled ? QString() : *textAnswers.front();
        textAnswers.pop_front();
        if (cancelled)
            return std::nullopt;
        return text;
    }

private:
    std::optional<QString> nextFile(const QString& filter)
    {
        fileFilters.append(filter);
        if (fileAnswers.empty())
            return std::nullopt;
        // Taken apart rather than copied whole: GCC 12 at -O2 wrongly warns
        // that a copied optional<QString> may be used uninitialized.
        const bool cancelled = !fileAnswers.front().has_value();
        QString name = cancelled ? QString() : *fileAnswers.front();
        fileAnswers.pop_front();
        if (cancelled)
            return std::nullopt;
        return name;
    }
};

}  // namespace testsupport
