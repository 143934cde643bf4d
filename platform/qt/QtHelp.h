#pragma once
// The program's help: HTML pages in the program folder's "help" folder. A help context
// opens the index page at the anchor "hc<context>"; the contents open the page itself. When the
// help is missing or no browser shows it, the user is told so in German (when messages are given).
// The contexts the program opens and their titles are in settings/HelpTopics.h.

#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>

#include "platform/SystemServices.h"

namespace kalmora {

class QtHelp : public IHelp {
public:
    // Opens the address without waiting; calls `failed` when no browser showed it.
    using Opener = std::function<void(const QUrl&, std::function<void()> failed)>;
    // `helpFolder` empty: the "help" folder of the program folder. `opener` empty: the desktop's
    // browser. `messages` null: failures are only answered with false (a missing help) or not at
    // all (a browser that did not show it).
    explicit QtHelp(QString helpFolder = {}, Opener opener = {}, IMessages* messages = nullptr);

    bool ShowHelpContext(std::uint32_t context) override;
    bool HelpCommand(int command, std::uint32_t data) override;

    // Where the next pop-up should appear. A browser places its own window; the point is kept
    // only so that callers need not know that.
    void SetHelpPopupPos(const QPoint& screenPoint) { popupPos_ = screenPoint; }
    QPoint helpPopupPos() const { return popupPos_; }

    // The address of a topic; an empty address when the help is not installed.
    QUrl topicUrl(std::uint32_t context) const;
    QUrl contentsUrl() const;

private:
    QString folder() const;
    QString indexFile() const;
    bool open(const QUrl& url);
    QString folder_;
    Opener opener_;
    IMessages* messages_;
    QPoint popupPos_;
};

} // namespace kalmora
