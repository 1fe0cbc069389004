// How the health window names switches, inputs and times: by the operator's
// labels where a label source is set, by number otherwise.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace vornalis::health {

// The label of a switch's input (1..4), or with input 0 of the switch's
// relay; relay is 1..5.
using LabelSource = std::function<QString(int relay, int input)>;

class HealthNames {
public:
    void setSource(LabelSource source) { fSource = std::move(source); }

    // The label, or an empty text without a source.
    QString label(int relay, int input) const;
    // "Relay 2 (Antenna bank)", or "Relay 2" without a label.
    QString relay(int relay) const;
    // The input by its pin number: "23 (Load)", or "23" without a label.
    QString input(int relay, int input) const;

    // A time as a hint shows it: the time of day, with the date before it
    // when it is not today (local time).
    static QString time(const QDateTime& t, const QDate& today = QDate::currentDate());

private:
    LabelSource fSource;
};

}  // namespace vornalis::health
