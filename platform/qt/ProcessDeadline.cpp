#include "platform/qt/ProcessDeadline.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

#include "platform/qt/ChildProcess.h"

namespace kalmora {

void StartWithDeadline(QProcess& process, ProcessStep step, int deadlineMs, const QObject* context,
                       std::function<void(ProcessOutcome)> outcome) {
    auto* deadline = new QTimer(&process);
    deadline->setSingleShot(true);
    // The first of the three events tells; the others find the outcome gone. The process's
    // signals come queued: a start that fails inside start() is told from the event loop too.
    auto pending = std::make_shared<std::function<void(ProcessOutcome)>>(std::move(outcome));
    auto tell = [pending, deadline = QPointer<QTimer>(deadline)](ProcessOutcome o) {
        if (!*pending) return;
        if (deadline) deadline->stop();
        std::exchange(*pending, nullptr)(o);
    };
    // At the deadline the process's state decides: a step whose signal is still on its way counts.
    QObject::connect(deadline, &QTimer::timeout, context, [tell, &process, step] {
        const QProcess::ProcessState state = process.state();
        if (state == QProcess::NotRunning)
            tell(process.error() == QProcess::FailedToStart ? ProcessOutcome::FailedToStart : ProcessOutcome::Reached);
        else if (step == ProcessStep::Started && state == QProcess::Running)
            tell(ProcessOutcome::Reached);
        else
            tell(ProcessOutcome::Overdue);
    });
    QObject::connect(
        &process, &QProcess::errorOccurred, context,
        [tell](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) tell(ProcessOutcome::FailedToStart);
        },
        Qt::QueuedConnection);
    if (step == ProcessStep::Started)
        QObject::connect(&process, &QProcess::started, context, [tell] { tell(ProcessOutcome::Reached); },
                         Qt::QueuedConnection);
    else
        QObject::connect(&process, &QProcess::finished, context, [tell] { tell(ProcessOutcome::Reached); },
                         Qt::QueuedConnection);
    deadline->start(deadlineMs);
    PrepareChild(process); // it gets standard input, output and error only
    process.start();
}

} // namespace kalmora
