// Whether what a remote message changed is safely stored. The server holds
// the answers of a message that changed the bank until the journal has
// committed its events (or for at most kMaxHoldMs, when the journal is busy
// or not written: the events then wait in its queue), so that an answer a
// client has read is never lost with a killed program.
#pragma once

#include <QObject>

namespace vornalis::remote {

class AnswerGate : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxHoldMs = 50;

    using QObject::QObject;

    // The number of the last event handed to the store.
    virtual quint64 queued() const = 0;
    // True once every event up to mark is committed.
    virtual bool stored(quint64 mark) const = 0;

signals:
    // More events were committed.
    void progressed();
};

}  // namespace vornalis::remote
