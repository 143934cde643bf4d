#pragma once
// The small decisions of the start-up, kept apart from the window so that each can be tested
// on its own: the four-digit year of short dates, the clock's year, the first tariff file,
// the tray icon sets and the choice of the user.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "platform/qt/DateFormat.h"

namespace kalmora {

// The message for a clock before the program existed; nothing for a good year.
std::optional<std::string> ClockYearMessage(int year);

// The question whether the program's money texts should use "€", for the desktop's currency
// symbol; nothing when the symbol is one of "EUR", "€", "SFR", "CHF" (any case). An empty or
// generic symbol ("¤", as the C locale has) is named as none.
std::optional<std::string> CurrencyQuestion(const std::string& symbol);

// The tariff file a first start chooses from the compiled files listed: "PHONE.INI", else
// "PHONE.1U1", else the last one (in the listed spelling); nothing when none is listed.
std::optional<std::string> PickFirstTariffFile(const std::vector<std::string>& listed);

// The frames of the main tray icon (default first) for a day; the Christmas set on 24 to 26 December.
std::vector<std::string> MainTrayIconFrames(int month, int day);
// The four frames of the ISDN channel icon: green for a non-zero icon number, else red.
std::vector<std::string> IsdnTrayIconFrames(int iconNumber);

struct UserEntry {
    std::string name;
    bool hasPassword = false;
};

struct UserChoiceInput {
    std::vector<UserEntry> users;         // the user list of the shown year
    std::optional<std::string> commandLineUser{}; // "/User:"
    bool recallLastUser = false;          // RECALLOPT2
    std::string lastUser{};               // LastUser
    bool useLogOnName = false;            // SetWinUserOnStartup
    std::string logOnName{};              // the desktop's log-on name
};

struct UserChoice {
    std::string user;          // the chosen user; empty when the log-on dialog must decide
    std::string preselected;   // what the log-on dialog offers first
    bool needLogin = false;
    bool fromCommandLine = false; // "/User:" named an existing user
};

// The command line and the last user only preselect: a user with a password still logs on.
UserChoice ChooseUser(const UserChoiceInput& in);

} // namespace kalmora
