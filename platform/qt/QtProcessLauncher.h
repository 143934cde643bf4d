#pragma once
// Starting programs and opening documents on the desktop.

#include <QString>
#include <QUrl>

#include "settings/Services.h"

namespace kalmora {

class QtProcessLauncher : public IProcessLauncher {
public:
    // Starts the program directly with its arguments; no shell ever sees them.
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingDir) override;
    // Opens a file or an address with the desktop's default application. False also for a local
    // file whose type no application of the desktop takes.
    bool openDocument(const std::string& fileOrUrl) override;
    // Whether the desktop names a default application for the file's type ("xdg-mime query
    // default"); true when that cannot be asked.
    static bool HasApplicationFor(const QString& file);

    // The address that openDocument hands to the desktop: a text with a scheme ("https://...",
    // "mailto:...", "file:...") is taken as an address, anything else as a local file.
    static QUrl documentUrl(const QString& fileOrUrl);
};

} // namespace kalmora
