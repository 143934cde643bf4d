#pragma once
// SIGTERM (and SIGHUP, the end of the terminal) turned into a Qt signal on the main thread: the
// handler only writes a byte into a pipe, a QSocketNotifier reads it. One object per process;
// the previous handlers come back when it goes.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace kalmora {

class TermSignal : public QObject {
    Q_OBJECT
public:
    explicit TermSignal(QObject* parent = nullptr);
    ~TermSignal() override;
    bool installed() const { return installed_; }

signals:
    void terminateRequested();

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

} // namespace kalmora
