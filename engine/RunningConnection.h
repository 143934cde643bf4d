#pragma once
// The running connection: the fields the main window fills while it meters a connection,
// what it offers the end of that connection (user, lead-time switch, media mode, the
// classifier's flag) and what it shows afterwards (provider cost, cost and time labels).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/CrashFile.h"
#include "settings/TelTypes.h"

namespace kalmora {

// One segment of the second ISDN channel: start and end second of the day (end 0: still running).
using ConnectionSegment = TChannelBundleSegment;

// The running-connection fields of the engine object. Dates are "ddmmyyyy"; after the end of
// a connection the start date carries the locale's separators.
struct RunningConnection {
    std::int32_t StartSecond = 0;         // second of the day at which the telephone charge starts
    std::int32_t EndSecond = 0;           // second of the day of the last metering tick; <= 0 none
    std::int32_t LeadTime = 0;            // seconds the start was moved back for a data connection
    std::int32_t ProviderStartSecond = 0; // start second of the provider charge
    std::string StartDate;
    std::string NextDate;                 // the day after the start date
    std::string ProviderDate;             // day of the provider charge
    std::string ProviderNextDate;         // the day after it
    std::string Target;                   // called number or connection name
    // Entry counts and charge sums per billing period of the year the main window shows.
    std::array<std::int32_t, 12> Counts{};
    std::array<double, 12> Sums{};
    TChannelBundleInfoArray Segments;     // second-channel segments, in order
    std::int32_t ProviderFreeSecondsThis = 0;  // free seconds left in the period of the provider date
    std::int32_t ProviderFreeSecondsNext = -1; // the same for the provider next date; -1 none
};

// What the main window hands the end of a connection and what it reads back afterwards (the
// logged-on user comes from the engine's LoggedOnUser).
struct ConnectionEndContext {
    bool LeadTimeSwitch = false; // the connection is a data connection (its lead time applies)
    std::int32_t MediaMode = 0; // media mode of the TAPI monitor
    bool NewDefaults = false;   // the classifier created new connection defaults for this connection
    // Stores the PROGRAM values ShowConnDiscDlg and LastSelectedCategory (the settings store).
    std::function<void()> SaveCategorySelection;

    // Written by the end of the connection.
    double ProviderCost = 0;                // provider charge of the connection
    std::string CurrentValueLabel;          // charge plus provider charge
    std::string CurrentConnectionTimeLabel; // duration
    // Called whenever the three values above were set (the main window mirrors them).
    std::function<void()> LabelsChanged;
};

// The end-of-connection dialog "Verbindung beendet": what it shows and what the user chose.
struct ConnDiscRequest {
    std::string ConnTarget;                 // target
    std::string ConnTime;                   // duration text
    std::string ConnCost;                   // charge plus provider charge, money text
    std::int32_t PreselectedCategory = 0;   // category id selected on show
    bool EverUseThisCatEnabled = false;     // " Dieser Verbindung immer diese Kategorie zuordnen ..."
};
struct ConnDiscAnswer {
    bool NShowAgain = false;                // "Verbindungszusammenfassung NICHT mehr anzeigen."
    std::int32_t SelectedIndex = 0;         // position in the list; 0 = "Keine Kategorie"
    std::int32_t SelectedCategory = 0;      // id of the selected category
    bool EverUseThisCat = false;
};

// A stored connection as its summary finds it again, whatever was stored or sorted after it:
// the user, the start date ("ddmmyyyy") and second, the category it was stored with and the
// connection's name (the name of its defaults entry).
struct StoredConnectionRef {
    std::string User;
    std::string Date;
    std::int32_t StartSecond = 0;
    std::int32_t Category = 0;
    std::string Target;
};

// A category offered at the end of a connection: id and name.
struct CategoryChoice {
    std::uint8_t id = 0;
    std::string name;
};

// The German name of a TAPI media-mode value.
std::string TAPIMediaModeText(std::int32_t mediaMode);

// Hours, minutes and seconds of a second of the day; hour 24 becomes 0.
void SplitSecondsOfDay(std::int32_t second, std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds);


} // namespace kalmora
