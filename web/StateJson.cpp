/*
 * Turns one snapshot, the event lines and the page's token into a compact JSON text. Nothing is
 * kept between calls: stateJson first fills an array for each repeated part (switches, events,
 * status, routes, interlocks), then sets them into one object beside the station's single values.
 * The small helpers settle how a time, a text and a channel list are written, so that the parts
 * agree. A diagnosis time or a route in effect that does not exist is written as null and keeps
 * its key, while an empty token leaves its key out.
 */
#include "web/StateJson.h"

#include "bank/ChannelNumber.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vornalis::web {

namespace {

// Written in UTC whatever the machine's zone: 0 gives 1970-01-01T00:00:00.000Z. A 0 that stands
// for no time must be caught by the caller, since here it is a moment like another.
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QJsonArray numbers(const std::vector<int>& values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

}  // namespace

QByteArray stateJson(const StationSnapshot& station, const std::deque<EventLine>& events, const QString& token)
{
    QJsonArray switches;
    for (int r = 0; r < bank::kSwitchCount; ++r) {
        const SwitchSnapshot& s = station.switches[std::size_t(r)];
        QJsonArray inputs;
        // r counts from 0 and k from 1, hence r + 1 for the number shown and k - 1 for the index:
        // r 1 with k 3 is channel 23, found at switches[1].inputs[2].
        for (int k = 1; k <= bank::kInputCount; ++k) {
            const InputSnapshot& input = s.inputs[std::size_t(k - 1)];
            // The closure count goes in as a double, which holds whole numbers exactly up to 2^53.
            inputs.append(QJsonObject{{QStringLiteral("input"), k},
                                      {QStringLiteral("channel"), bank::ChannelNumber{r + 1, k}.number()},
                                      {QStringLiteral("label"), text(input.label)},
                                      {QStringLiteral("pin"), int(input.pin)},
                                      {QStringLiteral("closures"), double(input.closures)}});
        }
        // diagnosisSince is null while its time is 0, so that a reader does not take it for a
        // diagnosis made in 1970.
        switches.append(QJsonObject{
            {QStringLiteral("switch"), r + 1},
            {QStringLiteral("relayLabel"), text(s.relayLabel)},
            {QStringLiteral("inputBankLabel"), text(s.inputBankLabel)},
            {QStringLiteral("outputLabel"), text(s.outputLabel)},
            {QStringLiteral("outputNameLabel"), text(s.outputNameLabel)},
            {QStringLiteral("selected"), s.selected},
            {QStringLiteral("proven"), s.proven},
            {QStringLiteral("diagnosis"), text(s.diagnosis)},
            {QStringLiteral("fault"), s.fault},
            {QStringLiteral("diagnosisSince"),
             s.diagnosisSinceMs > 0 ? QJsonValue(isoTime(s.diagnosisSinceMs)) : QJsonValue()},
            {QStringLiteral("inputs"), inputs}});
    }
    QJsonArray eventList;
    for (const EventLine& event : events) {
        eventList.append(QJsonObject{{QStringLiteral("time"), isoTime(event.timeMs)},
                                     {QStringLiteral("switch"), event.relay},
                                     {QStringLiteral("text"), event.text}});
    }
    QJsonArray status;
    for (const StatusSnapshot& item : station.status)
        status.append(QJsonObject{{QStringLiteral("text"), text(item.text)},
                                  {QStringLiteral("alarm"), item.alarm},
                                  {QStringLiteral("detail"), text(item.detail)}});
    QJsonArray routes;
    // Counted by index because routeInEffect is an index; its -1 for none equals no i, so every
    // route then says false.
    for (std::size_t i = 0; i < station.routes.size(); ++i) {
        const RouteSnapshot& route = station.routes[i];
        routes.append(QJsonObject{{QStringLiteral("name"), text(route.name)},
                                  {QStringLiteral("channels"), numbers(route.channels)},
                                  {QStringLiteral("text"), text(route.text)},
                                  {QStringLiteral("inEffect"), int(i) == station.routeInEffect}});
    }
    QJsonArray interlocks;
    for (const InterlockSnapshot& rule : station.interlocks)
        interlocks.append(QJsonObject{{QStringLiteral("name"), text(rule.name)},
                                      {QStringLiteral("channels"), numbers(rule.channels)},
                                      {QStringLiteral("text"), text(rule.text)},
                                      {QStringLiteral("broken"), rule.broken}});
    // Both ends are checked before the index is used below: with two routes 0 and 1 pass, while -1
    // and 2 lead to null.
    const bool inEffect = station.routeInEffect >= 0 && std::size_t(station.routeInEffect) < station.routes.size();
    QJsonObject document{
        {QStringLiteral("version"), text(station.version)},
        {QStringLiteral("control"), !token.isEmpty()},
        {QStringLiteral("card"), QJsonObject{{QStringLiteral("ok"), station.cardOk},
                                             {QStringLiteral("text"), text(station.cardText)},
                                             {QStringLiteral("status"), double(station.cardError)}}},
        {QStringLiteral("journal"), QJsonObject{{QStringLiteral("configured"), station.journalConfigured},
                                                {QStringLiteral("writing"), station.journalWriting},
                                                {QStringLiteral("file"), text(station.journalFile)}}},
        {QStringLiteral("status"), status},
        {QStringLiteral("remoteClients"), station.remoteClients},
        {QStringLiteral("switches"), switches},
        {QStringLiteral("events"), eventList},
        {QStringLiteral("routes"), routes},
        {QStringLiteral("routeInEffect"),
         inEffect ? QJsonValue(text(station.routes[std::size_t(station.routeInEffect)].name)) : QJsonValue()},
        {QStringLiteral("interlocks"), interlocks}};
    // Added last so that a read-only document lacks the key altogether; control already tells the
    // page which case it has.
    if (!token.isEmpty())
        document.insert(QStringLiteral("token"), token);
    // The compact form has no line breaks, and those inside strings are escaped, so the document
    // is a single line.
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

}  // namespace vornalis::web
