// Keeps an edit box's text on one line: every CR, LF and CR LF of typed or
// pasted text becomes one space. A label's text goes into a configuration
// file line, where a line break would start a new key or section.
#pragma once

#include <QValidator>

class SingleLineValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    // The text with each line break (CR LF, CR or LF) replaced by one space.
    static QString singleLine(QString text);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
