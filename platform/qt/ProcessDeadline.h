#pragma once
// Another program started without waiting for it: what became of it comes from the event loop,
// once, within a deadline. The desktop's opener of documents, its mail-program query and the
// update program are each watched this way; nothing of the program waits in a loop of its own
// while they run.

#include <QProcess>

#include <functional>

namespace kalmora {

// The step of the process that is awaited.
enum class ProcessStep { Started, Ended };

// What came first.
enum class ProcessOutcome {
    FailedToStart, // the program could not be started (missing, not executable)
    Reached,       // the step came in time; after Ended the process's exit status and code tell how
    Overdue,       // the deadline passed first: the process still runs (the caller ends it or lets it run)
};

// Starts `process` (program, arguments and channels set; once per process object) with standard
// input, output and error only (PrepareChild, platform/qt/ChildProcess.h) and tells
// `outcome` once, from the event loop and never before this returns, what came first. Nothing is
// told once `context` (the object the outcome belongs to) has gone. The process object is the
// caller's to free: after the outcome, or together with `context`.
void StartWithDeadline(QProcess& process, ProcessStep step, int deadlineMs, const QObject* context,
                       std::function<void(ProcessOutcome)> outcome);

} // namespace kalmora
