#pragma once
// The program's help: HTML pages in the program folder's "help" folder. A help context
// opens the index page at the anchor "hc<context>"; the contents open the page itself.

#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>

#include "settings/Services.h"

namespace kalmora {

// The help commands that callers hand to HelpCommand.
enum HelpCommandCode : int {
    hcContext = 1,      // show the topic of a context number
    hcQuit = 2,         // close the help viewer
    hcContents = 3,     // show the contents
    hcContextPopup = 8, // show a context as a pop-up
    hcFinder = 11,      // show the contents with the topic list
};

class QtHelp : public IHelp {
public:
    using Opener = std::function<bool(const QUrl&)>;
    // `helpFolder` empty: the "help" folder of the program folder. `opener` empty: the desktop's browser.
    explicit QtHelp(QString helpFolder = {}, Opener opener = {});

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
    QString indexFile() const;
    QString folder_;
    Opener opener_;
    QPoint popupPos_;
};

} // namespace kalmora
