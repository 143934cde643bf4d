#include "shell/main/ShellDialogs.h"

#include <QDialog>

#include "dialogs/UserDialogs.h"
#include "engine/TFileIO.h"
#include "settings/TIniEntries.h"
#include "engine/RunningConnection.h"
#include "monitoring/ui/TConnDiscDlg.h"
#include "platform/qt/QtText.h"
#include "shell/main/StartWindows.h"

namespace kalmora {

std::optional<std::string> QtShellDialogs::Login(const LoginRequest& request) {
    TFileIO* io = engine();
    if (!io) return std::nullopt;
    // The log-on window lists the users of the engine's current year, as the request does.
    return RunLoginDialog(*io, owner_, request.preselected, request.newUserRights);
}

bool QtShellDialogs::NewUser(std::string& name, std::string& password, bool forced) {
    TFileIO* io = engine();
    // The name field starts with the caller's suggestion (the desktop log-on name for the first user).
    const std::string suggested = name;
    return AskNewUser(owner_, io ? io->Services.messages : nullptr, name, password, forced, suggested,
                      io && io->Ini.OFFICE97FONT);
}

QtShellDialogs::~QtShellDialogs() {
    if (summary_) {
        summary_->disconnect();
        delete summary_;
    }
}

void QtShellDialogs::ConnectionEnded(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories,
                                     std::function<void(const ConnDiscAnswer&)> chosen) {
    CloseConnectionSummary();
    ConnDiscServices services;
    // After "Hinzufügen..." the list is read again from the category file.
    services.categories = [this, categories] {
        TFileIO* io = engine();
        if (!io) return categories;
        std::vector<CategoryChoice> list;
        for (int i = 0; i < io->GetCategoryCount(); ++i) {
            const TCategory c = io->GetCategory(i);
            list.push_back({c.id, c.Name});
        }
        return list;
    };
    services.mayEditCategories = mayEditCategories;
    services.editCategories = editCategories;
    TFileIO* io = engine();
    services.messages = io ? io->Services.messages : nullptr;
    summary_ = ShowConnDiscDlg(request, std::move(services), std::move(chosen), nullptr); // in front of other programs
}

void QtShellDialogs::CloseConnectionSummary() {
    if (summary_ && summary_->isVisible()) summary_->accept();
}

TStartWindow* QtShellDialogs::ShowStartWindow() {
    auto* splash = new TStartWindow;
    splash->show();
    splash->raise();
    return splash;
}

void QtShellDialogs::ShowTips(TIniEntries& ini, std::function<void()> save) {
    auto* tips = new TDoYouKnowDlg(ini, std::move(save));
    tips->show();
    tips->raise();
    tips->activateWindow();
}

} // namespace kalmora
