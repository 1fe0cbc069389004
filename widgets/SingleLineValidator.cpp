#include "widgets/SingleLineValidator.h"

QString SingleLineValidator::singleLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const
{
    // The edit box takes the changed text when the state is not Invalid.
    const qsizetype before = input.size();
    input = singleLine(input);
    pos = int(qMax<qsizetype>(0, pos - (before - input.size())));
    return Acceptable;
}

void SingleLineValidator::fixup(QString& input) const
{
    input = singleLine(input);
}
