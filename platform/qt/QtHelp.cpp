/*
 * Maps help contexts and commands to addresses of one index page and hands them to an opener. The
 * address is built anew for each call, from folder() through indexFile() to contentsUrl() and
 * topicUrl(). An empty address stands for missing help along the whole path, and open() alone
 * turns it into a message.
 */
#include "platform/qt/QtHelp.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

#include "platform/Paths.h"
#include "platform/qt/QtProcessLauncher.h"
#include "platform/qt/QtText.h"

namespace kalmora {

QtHelp::QtHelp(QString helpFolder, Opener opener, IMessages* messages)
    : folder_(std::move(helpFolder)), opener_(std::move(opener)), messages_(messages) {
    // The desktop's opener through the program's own launcher, which starts every program with
    // standard input, output and error only (QDesktopServices would start it by itself).
    if (!opener_)
        opener_ = [launcher = std::make_shared<QtProcessLauncher>()](const QUrl& url, std::function<void()> failed) {
            launcher->openDocument(url.toString().toStdString(), std::move(failed));
        };
}

QString QtHelp::folder() const {
    if (!folder_.isEmpty()) return folder_;
    return pathToQ(paths::resolveNoCase(paths::programDir(), "help"));
}

QString QtHelp::indexFile() const {
    const auto file = paths::findFileNoCase(pathFromQ(folder()), "index.html");
    if (!file) return {};
    return pathToQ(*file);
}

bool QtHelp::open(const QUrl& url) {
    if (url.isEmpty()) {
        if (messages_)
            messages_->ProgMsgBox("Die Hilfe ist nicht installiert: " +
                                      paths::whyUnusable(pathFromQ(folder()) / "index.html", false),
                                  "", mkFehler, mbOK);
        return false;
    }
    // Captures copies instead of this, so a late failure does not need the QtHelp object; the
    // messages object must still exist. toLocalFile() leaves out the anchor.
    opener_(url, [messages = messages_, page = url.toLocalFile().toStdString()] {
        if (messages)
            messages->ProgMsgBox("Die Hilfe konnte nicht angezeigt werden: Es ist kein Browser eingerichtet, der die "
                                 "Hilfeseite „" + page + "“ öffnet.",
                                 "", mkFehler, mbOK);
    });
    // Means handed to the opener, not shown.
    return true;
}

QUrl QtHelp::contentsUrl() const {
    const QString file = indexFile();
    if (file.isEmpty()) return {};
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
}

QUrl QtHelp::topicUrl(std::uint32_t context) const {
    QUrl url = contentsUrl();
    // An anchor would make an empty address non-empty and hide the missing help from open().
    // Context 120 gives "index.html#hc120".
    if (!url.isEmpty()) url.setFragment(QStringLiteral("hc%1").arg(context));
    return url;
}

bool QtHelp::ShowHelpContext(std::uint32_t context) { return open(topicUrl(context)); }

bool QtHelp::HelpCommand(int command, std::uint32_t data) {
    switch (command) {
    case hcContext:
    case hcContextPopup:
        return ShowHelpContext(data);
    case hcContents:
    case hcFinder:
        return open(contentsUrl());
    case hcQuit:
        return true; // the browser belongs to the user; nothing to close
    default:
        return false;
    }
}

} // namespace kalmora
