/*
 * Gives each help context a named number and pairs that number with the German title of its topic.
 * The constants come first, grouped by window, and the table at the end is built from them, so a
 * number is written once and the table follows when it changes. Everything is constexpr and
 * inline: the values are fixed at compile time, and the header can be included in several source
 * files without a double definition. Nothing here opens the help or looks up a topic. A new
 * context needs two steps, a constant in its group and an entry in the table, and the compiler
 * notices neither a forgotten entry nor a number used twice.
 */
#pragma once
// Every help context the program opens, and the title its topic carries in the shipped help
// (resources/help/index.html, the element with the id "hc" + context). The code names help
// contexts only through these constants; a test checks that the help holds each topic under its
// title and that no help context is written as a bare number elsewhere.

#include <array>
#include <cstdint>
#include <string_view>

namespace kalmora::help {

// One row of the topic table. It stays a plain aggregate with constexpr-friendly members, because
// the table fills it by position, number first and title second, and is itself a compile-time
// constant. A member added in front of or between these two would shift the meaning of every entry
// below.
struct Topic {
    // Needs the full 32 bits: the largest number in use is 62002530, far beyond the 65535 of a
    // 16-bit field. It is joined to the "hc" prefix in plain decimal, so 64 belongs to the element
    // "hc64" and 62002310 to "hc62002310".
    std::uint32_t Context;
    // A view, not a copy: it owns no text. The titles below are string literals, which live as
    // long as the program, so the view stays valid. A view of a temporary std::string would
    // dangle. Its size counts bytes, not letters, so an umlaut or "ß" in UTF-8 counts as two:
    // "Schließen" has 9 letters and a size of 10.
    std::string_view Title;
};

// Buttons of many windows.
inline constexpr std::uint32_t kOK = 1, kCancel = 2, kHelpButton = 3, kClose = 5;

// The main window (F1 and "Kontexthilfe").
inline constexpr std::uint32_t kMainWindow = 500010, kMonthChoice = 500020, kConnectionGrid = 500030,
                               kPeriodSums = 500040, kSelectionSums = 500050, kCurrentCharges = 500060,
                               kMonitoring = 500070, kLeftBar = 500080, kToolBar = 500090;

// Dial-up and monitoring windows.
inline constexpr std::uint32_t kAutoDisconnectUnitEnd = 68, kAutoDisconnectAfter = 67, kAutoDisconnectAt = 66,
                               kAutoDisconnectCharges = 62;
// The two-digit numbers are not ordered by subject. 62, 64, 66, 67, 68 and 70 belong to the
// dial-up and monitoring windows, while 63 and 65 between them are tariff topics. Before a
// free-looking number is taken, the whole header has to be searched, not just the group.
inline constexpr std::uint32_t kDialUpConnect = 64, kDialUpDetection = 70;
// Covers the defaults for connection targets as one topic, so the single fields of that window
// have no numbers of their own here.
inline constexpr std::uint32_t kConnectionDefaults = 71;
// The number stands apart from its neighbours in the group; 88 is unused and 89 already belongs to
// the mail check.
inline constexpr std::uint32_t kVermittla = 87;
// These five run in steps of 100, from 8300 for the entry itself to 8700 for its properties. Their
// titles are bare words such as "Verbinden" and "Löschen", without the window prefix that the
// bill, print and statistics topics carry, so a new topic with such a general title could easily
// repeat one of them.
inline constexpr std::uint32_t kDialUpEntry = 8300, kDialUpDial = 8400, kDialUpRename = 8500, kDialUpDelete = 8600,
                               kDialUpProperties = 8700;

// Internet services.
inline constexpr std::uint32_t kMailCheck = 89, kClockCheck = 92;

// Tariffs.
inline constexpr std::uint32_t kLeastCostRouting = 63;
// Sits between 64 and 66, which are dial-up topics; the number says nothing about the group.
inline constexpr std::uint32_t kTariffStructures = 65;
// The title in the table, "Rabatt/Sondertarife", has no blanks around its slash, unlike "Prüfung /
// Neuaufbau der Verbindungsdaten". Both spellings count when titles are compared exactly.
inline constexpr std::uint32_t kSpecialTariffs = 98;
// Two separate topics: 4000 for the zones as a whole and 4100 for choosing one of them.
inline constexpr std::uint32_t kTariffMenu = 4000, kTariffZone = 4100;

// The command-line overview.
inline constexpr std::uint32_t kCommandLine = 96;

// The check and rebuild of the stored connections, and the recalculation of a month.
inline constexpr std::uint32_t kRebuildScope = 110010, kRebuildResetUsage = 110020;
// Month and year are separate contexts, so each of the two inputs can open its own topic. They
// follow the rebuild numbers 110010 and 110020 with a block of their own, 120010 and 120020.
inline constexpr std::uint32_t kRecalculationMonth = 120010, kRecalculationYear = 120020;

// The monthly bill.
inline constexpr std::uint32_t kBillUser = 130010, kBillMonth = 130020, kBillYear = 130030, kBillPage = 130040,
                               kBillCalculate = 130050, kBillPrint = 130060, kBillExtended = 130070,
                               kBillContextHelp = 980150, kBillSavePage = 620070, kBillCopyPage = 620071;

// Printing.
inline constexpr std::uint32_t kPrintAll = 140010, kPrintAllYear = 140011, kPrintPeriod = 140020,
                               kPrintPeriodMonth = 140021, kPrintPeriodYear = 140022, kPrintStart = 140030,
                               kPrinterSetup = 140040, kPrintYearEvaluation = 140050, kPrintSummary = 140051,
                               kPrintFrom = 140052, kPrintTo = 140053;

// The export.
inline constexpr std::uint32_t kExportFormat = 189910, kExportAllYear = 189911, kExportPeriodMonth = 189912,
                               kExportPeriodYear = 189913, kExportStart = 189920, kExportScope = 189930;

// The statistics (kStatistics: the window, for a part without a topic of its own).
inline constexpr std::uint32_t kStatistics = 620000;
// A choice below another one takes its parent's number with two digits appended: kStatShares is
// 620023, so its percent and money variants are 62002310 and 62002320, and 62002520 / 100 leads
// back to kStatTimes, 620025. Numbers starting with 6200 are not the statistics' alone: the bill
// uses 620070 and 620071, and the period prompt 620080 to 620083. A new statistics number must
// keep clear of those.
inline constexpr std::uint32_t kStatUser = 620010, kStatDay = 620011, kStatMonth = 620012, kStatYear = 620013,
                               kStatVariant = 620020, kStatTelephone = 620021, kStatProvider = 620022,
                               kStatShares = 620023, kStatSharesPercent = 62002310, kStatSharesMoney = 62002320,
                               kStatConnections = 620024, kStatTimes = 620025, kStatTimesTelephone = 62002510,
                               kStatTimesProvider = 62002520, kStatTimesBoth = 62002530, kStatTargets = 620026,
                               kStatTargetsCount = 62002610, kStatTargetsTime = 62002620, kStatCityPlus = 620027,
                               kStatUnitUse = 620028, kStatBudget = 620029, kStat3D = 620030, kStatLabels = 620031,
                               kStatPrint = 620032, kStatSave = 620033, kStatContextHelp = 620034,
                               kStatProviderNames = 620035, kStatCopy = 620040, kStatCopyBitmap = 620041,
                               kStatCopySvg = 620042;
// The tariff comparison.
inline constexpr std::uint32_t kCompareDate = 230010, kCompareTimes = 230020, kCompareOptions = 230030,
                               kCompareRegion = 230040, kCompareList = 230050, kCompareProviders = 230060,
                               kCompareCalculate = 230070, kComparePrint = 230080;

// The program configuration: its pages, the page tree and the tool bar.
inline constexpr std::uint32_t kCfgStart = 240010, kCfgCharges = 240020, kCfgView = 240030, kCfgColours = 240040,
                               kCfgLogs = 240050, kCfgHolidays = 240060, kCfgStatus = 240070, kCfgWarnings = 240080,
                               kCfgPages = 240090, kCfgSave = 240100, kCfgDefaults = 240110, kCfgSaveToIni = 240120,
                               kCfgLoadFromIni = 240130, kCfgExtended = 240140;

// The period prompt of the statistics and the other evaluations.
inline constexpr std::uint32_t kPromptDate = 620080, kPromptMonth = 620081, kPromptMonthYear = 620082,
                               kPromptYear = 620083;

// The element type and the length are deduced from the entries, so a row can be added or removed
// without adjusting a count, but each one must be written as Topic{...}. The rows follow the
// windows, not the numbers: 68 comes before 67 and 66, and kCfgPages (240090) before kCfgStart
// (240010). A lookup by context therefore has to walk the table; a binary search would miss
// entries. The prefix before the colon keeps equal captions apart, as in "Statistik: Drucken" and
// "Tarifvergleich: Drucken".
inline constexpr std::array kTopics = {
    Topic{kOK, "OK"},
    Topic{kCancel, "Abbrechen"},
    Topic{kHelpButton, "Hilfe"},
    Topic{kClose, "Schließen"},

    Topic{kMainWindow, "Das Hauptfenster"},
    Topic{kMonthChoice, "Monat und Jahr"},
    Topic{kConnectionGrid, "Verbindungsliste"},
    Topic{kPeriodSums, "Summen des Monats"},
    Topic{kSelectionSums, "Summen der Auswahl"},
    Topic{kCurrentCharges, "Aktuelle Gebühren"},
    Topic{kMonitoring, "Überwachung"},
    Topic{kLeftBar, "Kontroll-Leiste"},
    Topic{kToolBar, "Werkzeugleiste"},

    Topic{kAutoDisconnectUnitEnd, "Automatische Trennung vor Ende der Einheit"},
    Topic{kAutoDisconnectAfter, "Automatische Trennung nach Zeit oder Gebühren"},
    Topic{kAutoDisconnectAt, "Automatische Trennung zu einer bestimmten Zeit"},
    Topic{kAutoDisconnectCharges, "Automatische Trennung bei Gebührenüberschreitung"},
    Topic{kDialUpConnect, "Verbindungsaufbau durch Kalmora"},
    Topic{kDialUpDetection, "Bei Erkennung einer DFÜ-Netzwerk/CAPI Verbindung"},
    Topic{kConnectionDefaults, "Voreinstellungen für Verbindungsziele"},
    Topic{kVermittla, "Verbindung zum Vermittla Server"},
    Topic{kDialUpEntry, "DFÜ-Netzwerk-Verbindungen"},
    Topic{kDialUpDial, "Verbinden"},
    Topic{kDialUpRename, "Umbenennen"},
    Topic{kDialUpDelete, "Löschen"},
    Topic{kDialUpProperties, "Eigenschaften"},

    Topic{kMailCheck, "Posteingangsprüfung"},
    Topic{kClockCheck, "Zeitabgleich"},

    Topic{kLeastCostRouting, "Least Cost Routing"},
    Topic{kTariffStructures, "Tarifstrukturen"},
    Topic{kSpecialTariffs, "Rabatt/Sondertarife"},
    Topic{kTariffMenu, "Tarifzonen"},
    Topic{kTariffZone, "Tarifzone wählen"},

    Topic{kCommandLine, "Wichtige Kommandozeilenparameter"},

    Topic{kRebuildScope, "Prüfung / Neuaufbau der Verbindungsdaten"},
    Topic{kRebuildResetUsage, "Rücksetzen der Ausnutzung"},
    Topic{kRecalculationMonth, "Neuberechnung: Abrechnungsmonat"},
    Topic{kRecalculationYear, "Neuberechnung: Abrechnungsjahr"},

    Topic{kBillUser, "Monatsabrechnung: Nutzer"},
    Topic{kBillMonth, "Monatsabrechnung: Monat"},
    Topic{kBillYear, "Monatsabrechnung: Jahr"},
    Topic{kBillPage, "Monatsabrechnung: die Abrechnung"},
    Topic{kBillCalculate, "Monatsabrechnung: Berechnen"},
    Topic{kBillPrint, "Monatsabrechnung: Drucken"},
    Topic{kBillExtended, "Monatsabrechnung: Erweitert"},
    Topic{kBillContextHelp, "Monatsabrechnung: Kontexthilfe"},
    Topic{kBillSavePage, "Monatsabrechnung: Darstellung speichern"},
    Topic{kBillCopyPage, "Monatsabrechnung: In die Zwischenablage kopieren"},

    Topic{kPrintAll, "Drucken: Alle Verbindungen"},
    Topic{kPrintAllYear, "Drucken: Abrechnungsjahr"},
    Topic{kPrintPeriod, "Drucken: Abrechnungsperiode"},
    Topic{kPrintPeriodMonth, "Drucken: Abrechnungsmonat der Periode"},
    Topic{kPrintPeriodYear, "Drucken: Abrechnungsjahr der Periode"},
    Topic{kPrintStart, "Drucken: Drucken"},
    Topic{kPrinterSetup, "Drucken: Druckereinrichtung"},
    Topic{kPrintYearEvaluation, "Drucken: Jahresauswertung"},
    Topic{kPrintSummary, "Drucken: Nur Zusammenfassung"},
    Topic{kPrintFrom, "Drucken: von"},
    Topic{kPrintTo, "Drucken: bis"},

    Topic{kExportFormat, "Daten exportieren: Format"},
    Topic{kExportAllYear, "Daten exportieren: Abrechnungsjahr"},
    Topic{kExportPeriodMonth, "Daten exportieren: Abrechnungsmonat der Periode"},
    Topic{kExportPeriodYear, "Daten exportieren: Abrechnungsjahr der Periode"},
    Topic{kExportStart, "Daten exportieren: OK"},
    Topic{kExportScope, "Daten exportieren: Umfang"},

    Topic{kStatistics, "Statistik"},
    Topic{kStatUser, "Statistik: Nutzer"},
    Topic{kStatDay, "Statistik: Tag"},
    Topic{kStatMonth, "Statistik: Monat"},
    Topic{kStatYear, "Statistik: Jahr"},
    Topic{kStatVariant, "Statistik: Auswertungsvariante"},
    Topic{kStatTelephone, "Statistik: Telefongebühren"},
    Topic{kStatProvider, "Statistik: Providergebühren"},
    Topic{kStatShares, "Statistik: Anteile Telefon/Provider"},
    Topic{kStatSharesPercent, "Statistik: Anteile in Prozent"},
    Topic{kStatSharesMoney, "Statistik: Anteile als Betrag"},
    Topic{kStatConnections, "Statistik: Verbindungen"},
    Topic{kStatTimes, "Statistik: Verbindungszeit"},
    Topic{kStatTimesTelephone, "Statistik: Verbindungszeit Telefon"},
    Topic{kStatTimesProvider, "Statistik: Verbindungszeit Provider"},
    Topic{kStatTimesBoth, "Statistik: Verbindungszeit gesamt"},
    Topic{kStatTargets, "Statistik: Verbindungsziele"},
    Topic{kStatTargetsCount, "Statistik: Anzahl Verbindungen je Ziel"},
    Topic{kStatTargetsTime, "Statistik: Verbindungszeit je Ziel"},
    Topic{kStatCityPlus, "Statistik: CityPlus"},
    Topic{kStatUnitUse, "Statistik: Tarifeinheitenausnutzung"},
    Topic{kStatBudget, "Statistik: Budgetverbrauch"},
    Topic{kStat3D, "Statistik: 3D"},
    Topic{kStatLabels, "Statistik: Bezeichner"},
    Topic{kStatPrint, "Statistik: Drucken"},
    Topic{kStatSave, "Statistik: Speichern"},
    Topic{kStatContextHelp, "Statistik: Kontexthilfe"},
    Topic{kStatProviderNames, "Statistik: Providernamen"},
    Topic{kStatCopy, "Statistik: Zwischenablage"},
    Topic{kStatCopyBitmap, "Statistik: Als Bitmap kopieren"},
    Topic{kStatCopySvg, "Statistik: Als SVG-Grafik kopieren"},

    Topic{kCompareDate, "Tarifvergleich: Datum"},
    Topic{kCompareTimes, "Tarifvergleich: Uhrzeit und Dauer"},
    Topic{kCompareOptions, "Tarifvergleich: Feiertag und CityWeekend"},
    Topic{kCompareRegion, "Tarifvergleich: Region"},
    Topic{kCompareList, "Tarifvergleich: Ergebnisliste"},
    Topic{kCompareProviders, "Tarifvergleich: Anbieter wählen"},
    Topic{kCompareCalculate, "Tarifvergleich: Berechnen"},
    Topic{kComparePrint, "Tarifvergleich: Drucken"},

    Topic{kCfgPages, "Programmkonfiguration: Seiten"},
    Topic{kCfgStart, "Programmkonfiguration: Programmstart"},
    Topic{kCfgCharges, "Programmkonfiguration: Gebühren"},
    Topic{kCfgView, "Programmkonfiguration: Ansicht"},
    Topic{kCfgColours, "Programmkonfiguration: Farben"},
    Topic{kCfgLogs, "Programmkonfiguration: Log-Funktion"},
    Topic{kCfgHolidays, "Programmkonfiguration: Feiertage"},
    Topic{kCfgStatus, "Programmkonfiguration: Statusanzeigen"},
    Topic{kCfgWarnings, "Programmkonfiguration: Warnungen"},
    Topic{kCfgSave, "Programmkonfiguration: Speichern"},
    Topic{kCfgDefaults, "Programmkonfiguration: Standardwerte"},
    Topic{kCfgSaveToIni, "Programmkonfiguration: Speichern unter"},
    Topic{kCfgLoadFromIni, "Programmkonfiguration: Laden"},
    Topic{kCfgExtended, "Programmkonfiguration: Erweitert"},

    Topic{kPromptDate, "Zeitraum: Datum"},
    Topic{kPromptMonth, "Zeitraum: Monat"},
    Topic{kPromptMonthYear, "Zeitraum: Jahr des Monats"},
    Topic{kPromptYear, "Zeitraum: Jahr"},
};

} // namespace kalmora::help
