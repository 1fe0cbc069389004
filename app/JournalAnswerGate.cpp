/*
 * Uses the journal's sequence numbers as marks: mark 7 is stored once the committed sequence is 7
 * or more, and each commit signals progressed.
 */
#include "app/JournalAnswerGate.h"

#include "journal/Journal.h"

JournalAnswerGate::JournalAnswerGate(vornalis::journal::Journal& journal, QObject* parent)
    : AnswerGate(parent), fJournal(journal)
{
    connect(&fJournal, &vornalis::journal::Journal::committed, this, &AnswerGate::progressed);
}

quint64 JournalAnswerGate::queued() const
{
    return fJournal.queuedSequence();
}

bool JournalAnswerGate::stored(quint64 mark) const
{
    return fJournal.committedSequence() >= mark;
}
