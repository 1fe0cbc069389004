// The journal as remote control's answer gate: a message's answers leave
// once the journal has committed the events the message caused.
#pragma once

#include "remote/AnswerGate.h"

namespace vornalis::journal {
class Journal;
}

class JournalAnswerGate final : public vornalis::remote::AnswerGate {
    Q_OBJECT
public:
    // The journal outlives the gate.
    explicit JournalAnswerGate(vornalis::journal::Journal& journal, QObject* parent = nullptr);

    quint64 queued() const override;
    bool stored(quint64 mark) const override;

private:
    vornalis::journal::Journal& fJournal;
};
