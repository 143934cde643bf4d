/*
 * Answers the questions of the start-up from arguments and fixed constants alone: showing a
 * message, logging a user on or drawing an icon is left to the caller. An empty optional means
 * there is nothing to say or to pick. ChooseUser is the one with several stages; it matches names
 * through findUser and either settles on a user or asks for the log-on dialog.
 */
#include "shell/main/StartUpRules.h"

#include "platform/NameCase.h"
#include "shell/main/AppIdentity.h"

namespace kalmora {

std::optional<std::string> ClockYearMessage(int year) {
    if (year >= app::kFirstYear) return std::nullopt;
    return "Das eingestellte Systemdatum ist nicht korrekt! \rIm Jahre " + std::to_string(year) +
           " existierte Kalmora noch gar nicht!\rKorrigieren Sie das Datum und starten Sie Kalmora erneut!";
}

std::optional<std::string> CurrencyQuestion(const std::string& symbol) {
    // Only the comparison uses the trimmed upper-case form, so " sFr " passes as SFR; the question
    // quotes the symbol as it came.
    const QString upper = QString::fromStdString(symbol).trimmed().toUpper();
    for (const char* accepted : {"EUR", "€", "SFR", "CHF"})
        if (upper == QString::fromUtf8(accepted)) return std::nullopt;
    const std::string product = app::kProductTitle;
    const std::string found = upper.isEmpty() || upper == QStringLiteral("¤")
                                  ? " hat festgestellt, dass kein Währungssymbol eingestellt ist."
                                  : " hat festgestellt, dass als Währungssymbol \"" + symbol + "\" eingestellt ist.";
    return product + found + " Soll " + product + " als Währungssymbol EUR einstellen?";
}

std::optional<std::string> PickFirstTariffFile(const std::vector<std::string>& listed) {
    if (listed.empty()) return std::nullopt;
    // The wanted names form the outer loop, so PHONE.INI wins even when PHONE.1U1 is listed before
    // it.
    for (const char* wanted : {"PHONE.INI", "PHONE.1U1"})
        for (const auto& name : listed)
            if (names::equalNoCase(name, wanted)) return name;
    return listed.back();
}

std::vector<std::string> MainTrayIconFrames(int month, int day) {
    if (month == 12 && day >= 24 && day <= 26) return {"Z1", "Z2", "Z3", "Z2"};
    return {"MAINICON", "TELMID", "TELUP", "TELMID"};
}

std::vector<std::string> IsdnTrayIconFrames(int iconNumber) {
    if (iconNumber != 0) return {"ZGISDN", "ZGISDN1", "ZGISDN2", "ZGISDN3"};
    return {"ZRISDN", "ZRISDN1", "ZRISDN2", "ZRISDN3"};
}

namespace {
// The pointer leads into `users` and holds only while that list is unchanged. An empty name
// matches no one.
const UserEntry* findUser(const std::vector<UserEntry>& users, const std::string& name) {
    if (name.empty()) return nullptr;
    for (const auto& u : users)
        if (names::equalNoCase(u.name, name)) return &u;
    return nullptr;
}
} // namespace

UserChoice ChooseUser(const UserChoiceInput& in) {
    UserChoice out;
    const UserEntry* candidate = nullptr; // named by the command line or remembered
    if (in.commandLineUser) {
        candidate = findUser(in.users, *in.commandLineUser);
        out.fromCommandLine = candidate != nullptr;
    }
    // A command-line name that is not in the list ends up here too, as if none had been given.
    if (!out.fromCommandLine) {
        if (in.recallLastUser) candidate = findUser(in.users, in.lastUser);
        // The log-on name rule chooses outright: the desktop has checked who is there.
        if (in.useLogOnName)
            if (const UserEntry* u = findUser(in.users, in.logOnName)) {
                out.user = u->name;
                return out;
            }
    }
    if (candidate && !candidate->hasPassword) {
        out.user = candidate->name;
        return out;
    }
    // With a single user who has no password there is nothing to ask, even if no one was named or
    // remembered.
    if (!candidate && in.users.size() == 1 && !in.users.front().hasPassword) {
        out.user = in.users.front().name;
        return out;
    }
    out.needLogin = true;
    if (candidate)
        out.preselected = candidate->name;
    else if (!in.users.empty())
        out.preselected = in.users.front().name;
    return out;
}

} // namespace kalmora
