/*
 * Carries SIGTERM and SIGHUP from the handler to the event loop through a process-wide pipe, whose
 * read end also shows whether an object is already in charge.
 */
#include "platform/qt/TermSignal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace kalmora {

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int) {
    // The interrupted code may be about to read errno, so the write must not change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

TermSignal::TermSignal(QObject* parent) : QObject(parent) {
    if (pipeFds[0] >= 0) return; // one per process
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in readPipe
    // ends once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TermSignal::readPipe);
    struct sigaction sa {};
    sa.sa_handler = &onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGHUP, &sa, &oldHup_);
    installed_ = true;
}

TermSignal::~TermSignal() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

// Bytes that piled up are drained together: two signals before one wake-up leave two bytes but
// raise one terminateRequested.
void TermSignal::readPipe() {
    char buf[16];
    bool any = false;
    while (::read(pipeFds[0], buf, sizeof buf) > 0) any = true;
    if (any) emit terminateRequested();
}

} // namespace kalmora
