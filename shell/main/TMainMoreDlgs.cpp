#include "shell/main/TMainMoreDlgs.h"

#include <QFileInfo>
#include <QLabel>

#include <cstdio>
#include <utility>

#include "dialogs/DataFolderDialogs.h"
#include "dialogs/ProgCfgRules.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/StartWindows.h"
#include "shell/main/TMain.h"

namespace kalmora {

TMainMoreDlgs::~TMainMoreDlgs() { delete splash_; }

void TMainMoreDlgs::ShowStartWindow() {
    if (splash_) return;
    splash_ = ctx_.dialogs.ShowStartWindow();
    ctx_.state.SplashShown = splash_ != nullptr;
}

void TMainMoreDlgs::CloseStartWindow(bool mayClose) {
    if (!ctx_.state.SplashShown || !splash_) return;
    TStartWindow* splash = splash_;
    splash_ = nullptr;
    ctx_.state.SplashShown = false;
    splash->MayClose = mayClose;
    splash->close();
    delete splash;
}

bool TMainMoreDlgs::AskNewUser(std::string& name, std::string& password, bool forced) {
    return ctx_.dialogs.NewUser(name, password, forced);
}

bool TMainMoreDlgs::ChooseDataFolder() {
    const std::optional<QString> chosen = RunSetDataDirDialog(&ctx_.main, QString(), ctx_.ini.OFFICE97FONT);
    if (!chosen) return false;
    // Kept as the configuration keeps a folder: absolute, without a closing "/".
    QString folder;
    if (!progcfg::CheckDataFolder(QFileInfo(*chosen).absoluteFilePath(), folder) || folder.isEmpty()) return false;
    ctx_.ini.ExtendedCfg.USERDEFDATAPATH = fromQ(folder);
    if (ctx_.engine.SaveDataPathOnly) ctx_.engine.SaveDataPathOnly();
    return true;
}


// A box's text as one line of standard error: its line breaks (a run of "\r" and "\n") a space;
// a line told already is not told again.
void ProgramMessages::tellOnStandardError(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    if (!toldOnStandardError_.insert(line).second) return;
    std::fprintf(stderr, "Kalmora: %s\n", line.c_str());
}

int ProgramMessages::ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) {
    constexpr int questions = mbAbortRetryIgnore | mbOKCancel | mbRetryCancel | mbYesNo | mbYesNoCancel;
    if ((buttons & questions) == 0) {
        if (state && state->SessionEnding) {
            tellOnStandardError(text);
            return mrOk;
        }
        if (holds_ > 0) {
            waiting_.push_back({text, caption, kind, buttons});
            return mrOk;
        }
    }
    const int answer = show(text, caption, kind, buttons, true);
    // A notice the end of the program closed before anyone answered it is told where an end
    // nobody watches tells what it has to say.
    if ((buttons & questions) == 0 && state && state->SessionEnding) tellOnStandardError(text);
    return answer;
}

int ProgramMessages::show(const std::string& text, const std::string& caption, int kind, int buttons,
                          bool inAnOperation) {
    if (more) more->CloseStartWindow(true);
    // A box holds a walk: what comes meanwhile waits until the operation that showed it has
    // returned. A notice told from the event loop is in the middle of no operation: a
    // connection's end need not wait for it (its walk is a notice's).
    std::optional<TFileIO::Walk> walk;
    if (engine)
        walk.emplace(*engine, TFileIO::Walk::Drain::AfterReturn,
                     inAnOperation ? TFileIO::Walk::Kind::Operation : TFileIO::Walk::Kind::Notice);
    return shown_.ProgMsgBox(text, caption, kind, buttons);
}

ProgramMessages::HeldNotices::HeldNotices(ProgramMessages* door) : door_(door) {
    if (door_) ++door_->holds_;
}

ProgramMessages::HeldNotices::~HeldNotices() {
    if (door_) door_->release();
}

void ProgramMessages::release() {
    if (--holds_ > 0 || waiting_.empty() || posted_) return;
    posted_ = true;
    auto tell = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        posted_ = false;
        tellWaiting(false);
    };
    if (engine && engine->Later)
        engine->Later(std::move(tell));
    else
        tell();
}

void ProgramMessages::TellWaitingNotices() { tellWaiting(true); }

void ProgramMessages::tellWaiting(bool inAnOperation) {
    // In their order: one shown now tells the others once it has closed.
    if (telling_ || holds_ > 0) return;
    telling_ = true;
    while (!waiting_.empty()) {
        const Notice n = std::move(waiting_.front());
        waiting_.pop_front();
        if (state && state->SessionEnding) {
            tellOnStandardError(n.text);
            continue;
        }
        show(n.text, n.caption, n.kind, n.buttons, inAnOperation);
    }
    telling_ = false;
}

} // namespace kalmora
