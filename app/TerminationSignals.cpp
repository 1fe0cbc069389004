/*
 * The constructor blocks the signals and opens a descriptor for them, watch() ties it to the event
 * loop, and readSignal() turns what arrives into received(). Outside Linux no descriptor is opened
 * and watch() does nothing.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

TerminationSignals::TerminationSignals()
{
#if defined(Q_OS_LINUX)
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0)
        fFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
#endif
}

TerminationSignals::~TerminationSignals()
{
#if defined(Q_OS_LINUX)
    // The notifier must go before the descriptor it watches is closed.
    delete fNotifier;
    if (fFd >= 0)
        ::close(fFd);
#endif
}

void TerminationSignals::watch()
{
    if (fFd < 0 || fNotifier)
        return;
    fNotifier = new QSocketNotifier(fFd, QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

void TerminationSignals::readSignal()
{
#if defined(Q_OS_LINUX)
    signalfd_siginfo info{};
    bool any = false;
    // Reads until the non-blocking descriptor is empty, so a SIGINT and a SIGTERM pending together
    // give one emission.
    while (::read(fFd, &info, sizeof info) == ssize_t(sizeof info))
        any = true;
    if (any)
        emit received();
#endif
}
