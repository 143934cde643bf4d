#pragma once
// Every program Kalmora starts gets standard input, output and error and no other descriptor of
// Kalmora's. A descriptor a child inherits lives as long as the child: a lock on it (the flock of
// a shared data file, logind's delay lock) would be let go only when that program ends, long
// after Kalmora let it go or ended, and a file of the data or state folder would stay open under
// it. Kalmora opens and duplicates every descriptor close-on-exec; what a library left open
// without the flag is dealt with by one step in the child just before the program is executed
// (CloseInheritedDescriptors). Every start of a program goes through it: a process Kalmora
// watches or owns through PrepareChild before its start() (StartWithDeadline does so), a program
// left to itself through StartDetached. Nothing else starts a program (no QProcess::startDetached,
// no QDesktopServices, no system or popen).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kalmora {

// The step of the child's start: every descriptor from 3 up is marked close-on-exec, so that the
// exec closes them all (marked, not closed: the pipe through which the parent learns of a failed
// exec works until then). Safe between fork and exec (no allocation, no lock): close_range(2),
// before Linux 5.11 one descriptor after the other up to the limit of open descriptors.
void CloseInheritedDescriptors() noexcept;

// `process` runs CloseInheritedDescriptors in its child (its child-process modifier). Before
// its start().
void PrepareChild(QProcess& process);

// Starts `program` (found on the PATH when it names no folder) with `arguments`, in `workingDir`
// (empty: this program's), not waiting for it and not its parent (a session of its own whose
// parent is the system's), with this program's environment and standard channels, and nothing
// else of this program's (QProcess::startDetached of Qt 6.4 runs no child-process modifier). True
// once the program has been executed; its process id in `pid` (may be null). False when it could
// not be: missing, not executable, no such working folder.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingDir = {},
                   qint64* pid = nullptr);

} // namespace kalmora
