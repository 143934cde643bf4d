#pragma once
// Starting programs and opening documents on the desktop.

#include <QObject>
#include <QString>
#include <QUrl>

#include "platform/SystemServices.h"

namespace kalmora {

class QtProcessLauncher : public IProcessLauncher {
public:
    // `opener`: the desktop's opener of files and addresses ("xdg-open", found on the PATH, or a
    // path to it).
    explicit QtProcessLauncher(QString opener = QStringLiteral("xdg-open"));

    // Starts the program directly with its arguments; no shell ever sees them. It gets standard
    // input, output and error only (StartDetached, platform/qt/ChildProcess.h), like the opener.
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingDir) override;
    // Opens a file or an address with the desktop's default application, through the opener,
    // without waiting for it. `failed` runs when the opener is missing, cannot start or reports
    // a failure (no application for the file, no browser); its own text goes to the log
    // "kalmora.launcher". An opener still running after kOpenerWaitMs has handed over to the
    // application (a browser it started in the foreground) and counts as success; it is left
    // running. A failure that comes after the launcher has gone is not told.
    void openDocument(const std::string& fileOrUrl, std::function<void()> failed) override;

    // The address that openDocument hands to the desktop: a text with a scheme ("https://...",
    // "mailto:...", "file:...") is taken as an address, anything else as a local file.
    static QUrl documentUrl(const QString& fileOrUrl);

    // How long the opener's answer counts.
    static constexpr int kOpenerWaitMs = 10000;

private:
    QString opener_;
    QObject reports_; // what the openers' outcomes are told through
};

} // namespace kalmora
