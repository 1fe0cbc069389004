/*
 * Builds the window's display texts by putting an operator's label, where there is one, in
 * parentheses after a name made from numbers, so an unset source and an empty label give the same
 * plain text.
 */
#include "health/HealthNames.h"

#include "bank/ChannelNumber.h"

namespace vornalis::health {

namespace {

QString withLabel(const QString& name, const QString& label)
{
    return label.isEmpty() ? name : name + QStringLiteral(" (") + label + QLatin1Char(')');
}

}  // namespace

QString HealthNames::label(int relay, int input) const
{
    // Line breaks and runs of spaces shrink to one space, and a label of nothing but spaces
    // becomes empty, so no empty parentheses follow the name.
    return fSource ? fSource(relay, input).simplified() : QString();
}

QString HealthNames::relay(int relay) const
{
    return withLabel(QStringLiteral("Relay %1").arg(relay), label(relay, 0));
}

QString HealthNames::input(int relay, int input) const
{
    return withLabel(QString::number(vornalis::bank::ChannelNumber{relay, input}.number()), label(relay, input));
}

QString HealthNames::time(const QDateTime& t, const QDate& today)
{
    if (!t.isValid())
        return QStringLiteral("never");
    const QDateTime local = t.toLocalTime();
    return local.toString(local.date() == today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace vornalis::health
