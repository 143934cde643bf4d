/*
 * Holds the command captions and the menu layouts as constant tables and turns a layout into live
 * Qt menus. A layout is a flat list in which the level of a row expresses the nesting.
 * BuildMenuBar and BuildMenu walk it through the recursive addRows, while BuildToolBar reads it as
 * one strip. Command rows are resolved by name through the ActionRegistry passed in, which must
 * already hold the commands when a builder runs. Places that name the same command receive the
 * same QAction, so its text, icon and enabled state change in all of them at once.
 */
#include "shell/main/MenuTable.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <cstring>
#include <stdexcept>
#include <string>

namespace kalmora {

// Pairs a command name with its caption. The name is the key that the layout rows repeat letter
// for letter, so a rename here has to be carried into each layout that uses it. Names are plain
// ASCII and may lack letters that the caption has, as in "Eintraglschen1" for "Eintrag
// löschen..."; correcting the spelling on one side only would break the match. Captions are no
// keys: "MnuTAPIModeMonitor" and "ModeMonitorBtn" share one.
const std::vector<ActionSpec>& MainActionTable() {
    // Built on the first call and kept until the program ends, so a caller may hold on to the
    // returned reference. An ampersand in a caption makes the next letter the keyboard mnemonic,
    // as in "&Drucken..."; a literal ampersand would have to be doubled.
    static const std::vector<ActionSpec> table = {
        // Datei
        {"Datenbestandneuaufbauen1", "Prüfung / Neuaufbau Verbindungsdaten..."},
        {"NeuberechnungderVerbindungsinformationen1", "Neuberechnung der Verbindungsinformationen..."},
        {"Monatsabrechnungzeigen1", "Monatsabrechnung zeigen..."},
        {"Drucken1", "&Drucken..."},
        {"Datenexportieren1", "Daten exportieren..."},
        {"Kommandozeilenparameter1", "Kommandozeilenparameter..."},
        {"Taschenrechner1", "Taschenrechner..."},
        {"Kalender1", "Kalender..."},
        {"IPKonfigurationstarten1", "IP-Konfiguration öffnen..."},
        {"SystemsteuerungModemsffnen1", "Modemeigenschaften öffnen..."},
        {"KalmoraCAPI20Anrufmonitor", "CAPI 2.0 Anrufmonitor öffnen...", true},
        {"KalmoraBackup", "Kalmora - Backup..."},
        {"KalmoraGedenko", "Kalmora - Gedenko...", true},
        {"Gebhreneditorstarten1", "Kalmora - Editor öffnen..."},
        {"KalmoraVolumetra", "Volumetra..."},
        {"Tresorix1", "Tresorix..."},
        {"Adrelia1", "Adrelia..."},
        {"Briefkron1", "Briefkron..."},
        {"mnuUserLogout", "Als anderer Nutzer anmelden..."},
        {"Beenden1", "&Beenden"},
        // Überwachung
        {"TAPIMonitor", "TAPI - Schnittstelle überwachen", true},
        {"MnuTAPIModeMonitor", "Überwachung", true},
        {"ModeMonitorBtn", "Überwachung", true},
        {"ModeVoiceBtn", "Voice", true},
        {"ModeModemBtn", "Modem", true},
        {"GeraeteKonfiguration1", "TAPI-Konfiguration..."},
        {"CAPIRASMonitor", "CAPI/RAS/FRITZ!web DSL - Überwachung...", true},
        {"COMPortMonitor", "COM - Schnittstelle überwachen...", true},
        {"COMSchnittstellewechseln1", "COM - Schnittstelle wechseln..."},
        {"Modemstatuseinblenden", "Modemstatus einblenden", true},
        {"ICSMonitor", "Überwachung aktivieren", true},
        {"mnuICSMonitorReconnect", "Erneut verbinden"},
        {"mnuICSMonitorTest", "Verbindung testen"},
        {"CfgICS", "Konfiguration..."},
        {"ICSHilfe", "Hilfe"},
        {"Keineberwachung", "Keine Überwachung", true},
        // Bearbeiten
        {"VerbindungseintragHinzufgen1", "Hinzufügen..."},
        {"Verbindungseintragndern1", "Bearbeiten..."},
        {"VerbindungsEintraglschen1", "Entfernen..."},
        {"VerbindungseintragVerschieben1", "Verschieben..."},
        {"VerbindungseintragSortieren1", "Sortieren"},
        {"YearAddBtn", "Hinzufügen"},
        {"YearRemoveBtn", "Entfernen"},
        {"VoreinstellungenfrVerbindungen1", "Voreinstellungen für Verbindungsziele..."},
        // Tarifzonen
        {"gesetzlicherFeiertag1", "Tarif für gesetzliche Feiertage aktivieren", true},
        {"CityWeekendTarifverwenden1", "CityWeekend Tarif aktivieren", true},
        {"CityPlusTarifverwenden1", "CityPlus Tarif aktivieren", true},
        {"ISDNDoubleMenuItem1", "ISDN Kanalbündelung", true},
        {"Sofortrabattverwenden1", "Sofortrabatt aktivieren", true},
        {"Providerverwenden1", "Provider verwenden", true},
        {"Tarifstrukturwhlen1", "Tarifzone wählen..."},
        // Ansicht
        {"AktuellerStatus1", "Aktueller Status..."},
        {"Ueberblick1", "Überblick..."},
        {"Monatsabrechnung1", "Monatsabrechnung..."},
        {"Statistik", "Statistik..."},
        {"ShortInfoTarifzone1", "Aktuelle Tarifeinstellung..."},
        {"SpaltenderVerbindungsliste1", "Spalten der Verbindungsliste..."},
        {"ControlListActive", "Aktiviert", true},
        {"mnuLVCfg", "Konfiguration..."},
        {"MainMenuToolbar1Active", "Leiste sichtbar", true},
        {"NWahlwacheHauptfensterzeigen1", "Wahlwache Hauptfenster zeigen..."},
        // Extras
        {"Tarifzoneninformation1", "Tarifzoneninformation..."},
        {"GrafischeAnzeige1", "Grafische Darstellung der Tarife..."},
        {"Tarifvergleich1", "Tarifvergleich..."},
        {"CheapestProviderBtn", "Günstigster Provider..."},
        {"RealTimeBtn", "Gebührenaufzeichnung starten"},
        {"Geraeteinformation1", "TAPI-Geräteinformation..."},
        {"CAPITraceResetMnuItem", "Manuelle Trennung der CAPI Verbindung (Reset)"},
        // Konfiguration
        {"ProgrammKonfiguration1", "Programmkonfiguration..."},
        {"NWahlwacheKonfigurationffnen1", "Wahlwache Konfiguration öffnen..."},
        {"Benutzerverwaltung1", "Benutzerverwaltung..."},
        {"Abrechnungsperioden1", "Abrechnungsperioden festlegen..."},
        {"Sondertarife1", "Rabatt/Sondertarife..."},
        {"BudgetCfg", "Budgetkonfiguration..."},
        {"Kategorienverwalten1", "Kategorien verwalten..."},
        {"Gebhrendateizuweisen1", "Tarifstrukturen..."},
        {"Providerzuweisen1", "Provider konfigurieren..."},
        {"Netzdienste1", "Netzdienste..."},
        // DFÜ-Netzwerk
        {"VerbindungsaufbaudurchKalmora1", "Verbindungsaufbau durch Kalmora..."},
        {"BeiVerbindung1", "Bei Verbindungserkennung..."},
        {"AutoDisconnectCfg1", "Automatische Trennung einrichten..."},
        {"LeastCostRouting1", "Least Cost Routing..."},
        {"AutoDisconnect", "Autom. Trennung nach Download..."},
        {"AutoDisconnectEndUnit1", "Autom. Trennung vor Ende der Einheit", true},
        {"DialUpNetworkAktualisieren", "Aktualisieren"},
        {"NeueVerbindung1", "Neue Verbindung erstellen..."},
        // ?
        {"Inhalt1", "Inhalt..."},
        {"Einrichtungshilfeanzeigen1", "Einrichtungshilfe anzeigen..."},
        {"mnuOnlineUpdate", "Online-Update..."},
        {"FAQ1", "Frequently Asked Questions (WWW)"},
        {"WWW", "Kalmora im WWW"},
        {"Info1", "Info..."},
        {"ContextHelpBtn", "Kontexthilfe"},
        // Tray menu
        {"PopupShowit", "Anzeigen"},
        {"PopupMinimize", "Minimieren"},
        {"mnuItemEditPrograms", "Verwalten..."},
        {"TrayCheckMail", "Prüfe auf neue E-Mail..."},
        {"mnuDisconnectOneChannel", "Einen ISDN-Kanal trennen"},
        {"mnuConnectSecondChannel", "2. ISDN-Kanal aufbauen"},
        {"mnuDisconnectNow", "Verbindung sofort trennen"},
        {"PopupCloseProgram", "Kalmora beenden"},
        // Main pop-up
        {"Kalmoraminimieren1", "Kalmora minimieren"},
        // Grid pop-up
        {"Eintraghinzufgen1", "Eintrag hinzufügen..."},
        {"Eintragndern1", "Eintrag ändern..."},
        {"Eintraglschen1", "Eintrag löschen..."},
        {"Eintragverschieben1", "Eintrag verschieben..."},
        {"Spalten1", "Spalten..."},
        {"Eintrgesortieren1", "Einträge sortieren"},
        {"Aufsteigendsortieren1", "Aufsteigend nach Verbindungsdatum sortieren", true},
        {"Liste1", "Liste..."},
        {"MarkierteVerbindungendrucken1", "Ausgewählte Verbindungen drucken..."},
        {"StrGridAllesmarkieren1", "Alles markieren"},
        {"StrGridKopieren1", "Markierung in Zwischenablage kopieren"},
        {"MarkierungalsTextDateispeichern1", "Markierung als Text - Datei speichern..."},
        {"AllesKopieren1", "Alles in Zwischenablage kopieren"},
        {"SpeichernalsDatei1", "Alles als Text - Datei speichern..."},
        {"AllesalsHTMLDateispeichern1", "Alles als HTML - Datei speichern..."},
        {"AlleVerbindungennachMSExcelexportieren1", "Alle Verbindungen nach Microsoft Excel exportieren"},
        {"AusgewhlteVerbindungennachMSExcelexportieren1", "Ausgewählte Verbindungen nach Microsoft Excel exportieren"},
        {"AlleVerbindungennachMSWordexportieren1", "Alle Verbindungen nach Microsoft Word exportieren"},
        {"AusgewhlteVerbindungennachMSWordexportieren1", "Ausgewählte Verbindungen nach Microsoft Word exportieren"},
        // Mail pop-up
        {"Dankeichhabeesbemerkt1", "Danke, ich habe es bemerkt!"},
        {"ZeigedieneuenNachrichten1", "Zeige die neue(n) Nachricht(en)..."},
        {"berprfungausschalten1", "Überprüfung ausschalten"},
        {"EMailClientstarten1", "E-Mail Client starten..."},
        // Shortcut-bar pop-up
        {"LVConfigure", "Konfigurieren..."},
        {"ControlListOff", "Ausschalten"},
    };
    return table;
}

// A level-0 row opens a menu of the bar, and the deeper rows fill it up to the next level-0 row.
// The order of the level-0 rows matters beyond the looks: FindMenuGroupOfAction takes the menu at
// index 3, which is "Tarifzonen1" here, after "Datei1", "berwachung1" and "Bearbeiten1".
const std::vector<MenuRow>& MainMenuRows() {
    // A command may stand in several menus: "CheapestProviderBtn" is under "Extras1" and
    // "DFNetzwerk1", "VoreinstellungenfrVerbindungen1" under "Bearbeiten1" and "Konfiguration1".
    // Within one menu a command can stand only once, because a Qt widget does not hold the same
    // action twice. Separators may repeat, since each one is an action of its own.
    static const std::vector<MenuRow> rows = {
        {0, "Datei1", "&Datei"},
        {1, "Datenbestandneuaufbauen1", nullptr},
        {1, "NeuberechnungderVerbindungsinformationen1", nullptr},
        {1, "-", nullptr},
        {1, "Monatsabrechnungzeigen1", nullptr},
        {1, "Drucken1", nullptr},
        {1, "-", nullptr},
        {1, "Datenexportieren1", nullptr},
        {1, "Kommandozeilenparameter1", nullptr},
        {1, "-", nullptr},
        {1, "Sonstiges1", "Sonstiges"},
        {2, "Taschenrechner1", nullptr},
        {2, "Kalender1", nullptr},
        {2, "IPKonfigurationstarten1", nullptr},
        {2, "SystemsteuerungModemsffnen1", nullptr},
        {1, "Zusatzanwendungen1", "Zusatzanwendungen"},
        {2, "KalmoraCAPI20Anrufmonitor", nullptr},
        {2, "KalmoraBackup", nullptr},
        {2, "KalmoraGedenko", nullptr},
        {2, "Gebhreneditorstarten1", nullptr},
        {2, "KalmoraVolumetra", nullptr},
        {2, "Tresorix1", nullptr},
        {2, "Adrelia1", nullptr},
        {2, "Briefkron1", nullptr},
        {1, "-", nullptr},
        {1, "mnuUserLogout", nullptr},
        {1, "Beenden1", nullptr},
        {0, "berwachung1", "Ü&berwachung"},
        {1, "TAPIMonitor", nullptr},
        {1, "TAPIModus1", "TAPI-Modus"},
        {2, "MnuTAPIModeMonitor", nullptr},
        {2, "GeraeteKonfiguration1", nullptr},
        {1, "-", nullptr},
        {1, "CAPIRASMonitor", nullptr},
        {1, "-", nullptr},
        {1, "COMPortMonitor", nullptr},
        {1, "COMSchnittstellewechseln1", nullptr},
        {1, "Modemstatuseinblenden", nullptr},
        {1, "-", nullptr},
        {1, "VermittlaServer1", "Vermittla Server"},
        {2, "ICSMonitor", nullptr},
        {2, "mnuICSMonitorReconnect", nullptr},
        {2, "mnuICSMonitorTest", nullptr},
        {2, "CfgICS", nullptr},
        {2, "ICSHilfe", nullptr},
        {1, "-", nullptr},
        {1, "Keineberwachung", nullptr},
        {0, "Bearbeiten1", "&Bearbeiten"},
        {1, "Verbindungseintrag1", "Verbindungseintrag"},
        {2, "VerbindungseintragHinzufgen1", nullptr},
        {2, "Verbindungseintragndern1", nullptr},
        {2, "VerbindungsEintraglschen1", nullptr},
        {2, "VerbindungseintragVerschieben1", nullptr},
        {2, "-", nullptr},
        {2, "VerbindungseintragSortieren1", nullptr},
        {1, "-", nullptr},
        {1, "Jahre1", "Jahre"},
        {2, "YearAddBtn", nullptr},
        {2, "YearRemoveBtn", nullptr},
        {1, "-", nullptr},
        {1, "VoreinstellungenfrVerbindungen1", nullptr},
        {0, "Tarifzonen1", "&Tarifzonen"},
        {1, "Tarifoptionen1", "Tarifoptionen"},
        {2, "gesetzlicherFeiertag1", nullptr},
        {2, "CityWeekendTarifverwenden1", nullptr},
        {2, "CityPlusTarifverwenden1", nullptr},
        {2, "ISDNDoubleMenuItem1", nullptr},
        {2, "Sofortrabattverwenden1", nullptr},
        {2, "Providerverwenden1", nullptr},
        {1, "Tarifstrukturwhlen1", nullptr},
        {1, "-", nullptr},
        {1, "@TariffStructures", nullptr},
        {0, "Ansicht1", "&Ansicht"},
        {1, "AktuellerStatus1", nullptr},
        {1, "Ueberblick1", nullptr},
        {1, "Monatsabrechnung1", nullptr},
        {1, "Statistik", nullptr},
        {1, "ShortInfoTarifzone1", nullptr},
        {1, "-", nullptr},
        {1, "SpaltenderVerbindungsliste1", nullptr},
        {1, "KontrollLeiste1", "Kontroll-Leiste"},
        {2, "ControlListActive", nullptr},
        {2, "mnuLVCfg", nullptr},
        {1, "Werkzeugleiste1", "Werkzeugleiste"},
        {2, "MainMenuToolbar1Active", nullptr},
        {1, "-", nullptr},
        {1, "NWahlwacheHauptfensterzeigen1", nullptr},
        {0, "Extras1", "E&xtras"},
        {1, "Tarifzoneninformation1", nullptr},
        {1, "GrafischeAnzeige1", nullptr},
        {1, "Tarifvergleich1", nullptr},
        {1, "CheapestProviderBtn", nullptr},
        {1, "-", nullptr},
        {1, "RealTimeBtn", nullptr},
        {1, "-", nullptr},
        {1, "Geraeteinformation1", nullptr},
        {1, "-", nullptr},
        {1, "CAPITraceResetMnuItem", nullptr},
        {0, "Konfiguration1", "&Konfiguration"},
        {1, "ProgrammKonfiguration1", nullptr},
        {1, "NWahlwacheKonfigurationffnen1", nullptr},
        {1, "Benutzerverwaltung1", nullptr},
        {1, "Abrechnungsperioden1", nullptr},
        {1, "Sondertarife1", nullptr},
        {1, "BudgetCfg", nullptr},
        {1, "Kategorienverwalten1", nullptr},
        {1, "-", nullptr},
        {1, "VoreinstellungenfrVerbindungen1", nullptr},
        {1, "Gebhrendateizuweisen1", nullptr},
        {1, "Providerzuweisen1", nullptr},
        {1, "-", nullptr},
        {1, "Netzdienste1", nullptr},
        {0, "DFNetzwerk1", "D&FÜ-Netzwerk"},
        {1, "VerbindungsaufbaudurchKalmora1", nullptr},
        {1, "BeiVerbindung1", nullptr},
        {1, "AutoDisconnectCfg1", nullptr},
        {1, "LeastCostRouting1", nullptr},
        {1, "CheapestProviderBtn", nullptr},
        {1, "AutoDisconnect", nullptr},
        {1, "AutoDisconnectEndUnit1", nullptr},
        {1, "-", nullptr},
        {1, "DialUpNetworkAktualisieren", nullptr},
        {1, "NeueVerbindung1", nullptr},
        {1, "-", nullptr},
        {1, "@DialUpEntries", nullptr},
        {0, "Hilfe1", "&?"},
        {1, "Inhalt1", nullptr},
        {1, "-", nullptr},
        {1, "Einrichtungshilfeanzeigen1", nullptr},
        {1, "mnuOnlineUpdate", nullptr},
        {1, "FAQ1", nullptr},
        {1, "WWW", nullptr},
        {1, "-", nullptr},
        {1, "Info1", nullptr},
    };
    return rows;
}

// Rows here must be command names or "-". A submenu row or an "@" place has no meaning for
// BuildToolBar, which would look its name up as a command.
const std::vector<MenuRow>& ToolBarRows() {
    static const std::vector<MenuRow> rows = {
        {0, "Beenden1", nullptr}, {0, "-", nullptr}, {0, "ProgrammKonfiguration1", nullptr},
        {0, "Benutzerverwaltung1", nullptr}, {0, "-", nullptr}, {0, "RealTimeBtn", nullptr},
        {0, "-", nullptr}, {0, "GrafischeAnzeige1", nullptr}, {0, "Tarifvergleich1", nullptr},
        {0, "CheapestProviderBtn", nullptr}, {0, "-", nullptr}, {0, "Providerverwenden1", nullptr},
        {0, "gesetzlicherFeiertag1", nullptr}, {0, "-", nullptr}, {0, "mnuOnlineUpdate", nullptr},
        {0, "ContextHelpBtn", nullptr}, {0, "Inhalt1", nullptr},
    };
    return rows;
}

// A list for BuildMenu: level 0 is the menu itself, so commands stand there beside the captioned
// rows that open submenus. BuildMenuBar would turn each of these level-0 rows into a menu. The
// dial-up place is named "@TrayDialUpEntries", unlike "@DialUpEntries" in the menu bar, which
// keeps the two markers apart by object name.
const std::vector<MenuRow>& TrayMenuRows() {
    // The step back to level 0 is what closes a submenu. "mnuDisconnectNow" follows the two items
    // of "TrayISDN" at level 0 and so belongs to the tray menu; at level 1 it would become the
    // third item of "TrayISDN".
    static const std::vector<MenuRow> rows = {
        {0, "PopupShowit", nullptr},
        {0, "PopupMinimize", nullptr},
        {0, "-", nullptr},
        {0, "RealTimeBtn", nullptr},
        {0, "-", nullptr},
        {0, "TrayPrograms", "Programme"},
        {1, "mnuItemEditPrograms", nullptr},
        {1, "-", nullptr},
        {1, "@UserPrograms", nullptr},
        {0, "-", nullptr},
        {0, "TrayDialUp", "DFÜ-Netzwerk"},
        {1, "VerbindungsaufbaudurchKalmora1", nullptr},
        {1, "BeiVerbindung1", nullptr},
        {1, "AutoDisconnectCfg1", nullptr},
        {1, "LeastCostRouting1", nullptr},
        {1, "CheapestProviderBtn", nullptr},
        {1, "-", nullptr},
        {1, "DialUpNetworkAktualisieren", nullptr},
        {1, "NeueVerbindung1", nullptr},
        {1, "-", nullptr},
        {1, "@TrayDialUpEntries", nullptr},
        {0, "-", nullptr},
        {0, "TrayCheckMail", nullptr},
        {0, "-", nullptr},
        {0, "TrayISDN", "ISDN"},
        {1, "mnuDisconnectOneChannel", nullptr},
        {1, "mnuConnectSecondChannel", nullptr},
        {0, "mnuDisconnectNow", nullptr},
        {0, "AutoDisconnect", nullptr},
        {0, "AutoDisconnectEndUnit1", nullptr},
        {0, "-", nullptr},
        {0, "PopupCloseProgram", nullptr},
    };
    return rows;
}

// Apart from "Kalmoraminimieren1", the commands here also stand in the menu bar or the tray menu.
// These entries are therefore shared actions, and disabling one there greys it out here as well.
const std::vector<MenuRow>& MainPopupRows() {
    static const std::vector<MenuRow> rows = {
        {0, "Kalmoraminimieren1", nullptr}, {0, "PopupCloseProgram", nullptr}, {0, "-", nullptr},
        {0, "Drucken1", nullptr},           {0, "-", nullptr},                 {0, "ShortInfoTarifzone1", nullptr},
        {0, "GrafischeAnzeige1", nullptr},  {0, "-", nullptr},                 {0, "Statistik", nullptr},
        {0, "-", nullptr},                  {0, "ProgrammKonfiguration1", nullptr}, {0, "BudgetCfg", nullptr},
        {0, "-", nullptr},                  {0, "Info1", nullptr},
    };
    return rows;
}

// Only "Statistik" is shared with the menu bar. The entry commands have names of their own, for
// example "Eintraghinzufgen1" here and "VerbindungseintragHinzufgen1" under "Bearbeiten1", so a
// state set on one has to be set on the other too.
const std::vector<MenuRow>& GridPopupRows() {
    static const std::vector<MenuRow> rows = {
        {0, "Eintraghinzufgen1", nullptr},
        {0, "Eintragndern1", nullptr},
        {0, "Eintraglschen1", nullptr},
        {0, "Eintragverschieben1", nullptr},
        {0, "-", nullptr},
        {0, "Spalten1", nullptr},
        {0, "Eintrgesortieren1", nullptr},
        {0, "Aufsteigendsortieren1", nullptr},
        {0, "-", nullptr},
        {0, "Statistik", nullptr},
        {0, "-", nullptr},
        {0, "Liste1", nullptr},
        {0, "-", nullptr},
        {0, "MarkierteVerbindungendrucken1", nullptr},
        {0, "-", nullptr},
        {0, "StrGridAllesmarkieren1", nullptr},
        {0, "-", nullptr},
        {0, "Kopierfunktionen1", "Kopier-/Speicherfunktionen"},
        {1, "StrGridKopieren1", nullptr},
        {1, "MarkierungalsTextDateispeichern1", nullptr},
        {1, "-", nullptr},
        {1, "AllesKopieren1", nullptr},
        {1, "SpeichernalsDatei1", nullptr},
        {1, "AllesalsHTMLDateispeichern1", nullptr},
        {0, "-", nullptr},
        {0, "MSOfficeExport1", "MS Office Export"},
        {1, "AlleVerbindungennachMSExcelexportieren1", nullptr},
        {1, "AusgewhlteVerbindungennachMSExcelexportieren1", nullptr},
        {1, "-", nullptr},
        {1, "AlleVerbindungennachMSWordexportieren1", nullptr},
        {1, "AusgewhlteVerbindungennachMSWordexportieren1", nullptr},
    };
    return rows;
}

// "ModeMonitorBtn" carries the same caption as "MnuTAPIModeMonitor" in the menu bar but is a
// separate command, so a change to one does not by itself show on the other.
const std::vector<MenuRow>& TapiPopupRows() {
    static const std::vector<MenuRow> rows = {
        {0, "ModeMonitorBtn", nullptr}, {0, "ModeVoiceBtn", nullptr}, {0, "ModeModemBtn", nullptr},
    };
    return rows;
}

// None of the four commands here stands in another layout, so their state can change without
// effect on the other menus.
const std::vector<MenuRow>& MailPopupRows() {
    static const std::vector<MenuRow> rows = {
        {0, "Dankeichhabeesbemerkt1", nullptr}, {0, "-", nullptr}, {0, "ZeigedieneuenNachrichten1", nullptr},
        {0, "-", nullptr}, {0, "berprfungausschalten1", nullptr}, {0, "-", nullptr},
        {0, "EMailClientstarten1", nullptr},
    };
    return rows;
}

namespace {

// The registry's action of a row; a row naming no action is a fault of the table, not an item
// to leave out.
QAction* rowAction(const MenuRow& row, const ActionRegistry& registry) {
    QAction* a = registry.action(row.name);
    // The name in the message points straight at the faulty row. The throw ends the build halfway:
    // rows handled before it stay in the menu or tool bar, as nothing here takes them out again.
    if (!a) throw std::logic_error(std::string("menu row without a command: ") + row.name);
    return a;
}

// Adds rows[i..] of `level` to `menu`; returns the index after them.
std::size_t addRows(QMenu* menu, const std::vector<MenuRow>& rows, std::size_t i, int level,
                    const ActionRegistry& registry) {
    // The level alone decides where a menu ends: the first row shallower than `level` stops the
    // loop and is left to the caller. For "Datei1" the walk starts at index 1 with level 1 and
    // stops at index 27, where "berwachung1" has level 0. A start index at the end of the list
    // runs no pass, so an empty list or a submenu without items is allowed.
    while (i < rows.size() && rows[i].level >= level) {
        const MenuRow& row = rows[i];
        // The children of a submenu are consumed by the recursive call below, so a deeper row met
        // here either follows a row that opened no menu or skips a level. A level-2 row right
        // after "Drucken1" at level 1 would throw, and so would a level-3 row right after
        // "Sonstiges1". The check stands before the kinds are told apart and thus covers
        // separators and places too.
        if (row.level > level) throw std::logic_error(std::string("menu row nested without its menu: ") + row.name);
        // The order of the tests matters: "-" and "@" are settled before the caption is looked at,
        // so a caption on such a row has no effect. The text is compared with strcmp because two
        // equal literals need not share an address.
        if (std::strcmp(row.name, "-") == 0) {
            menu->addSeparator();
            ++i;
        } else if (row.name[0] == '@') {
            // The place of items built at run time: an invisible marker action.
            auto* marker = menu->addAction(QString());
            // Skipping the first character turns "@TariffStructures" into the object name
            // "TariffStructures", by which the place can be found later. The menu created the
            // marker and owns it.
            marker->setObjectName(QString::fromUtf8(row.name + 1));
            // Without text the marker would show as an empty entry. Hidden, it still counts in the
            // menu's actions(), so positions in that list include it, and it can serve as the
            // "before" argument of insertAction. It has no submenu, so FindMenuGroupOfAction
            // passes over it.
            marker->setVisible(false);
            ++i;
        } else if (row.caption) {
            // The caption is what makes a row a submenu. Without one, "Sonstiges1" would go to
            // rowAction, and MainActionTable has no command of that name; with one, a command row
            // would become a submenu instead of an item. The new QMenu is owned by `menu`.
            QMenu* sub = menu->addMenu(QString::fromUtf8(row.caption));
            // The name goes to the QMenu, not to the action that represents it in the parent, so
            // code that holds that action has to read the name through its menu().
            sub->setObjectName(QString::fromUtf8(row.name));
            // The call begins after the submenu's own row and returns the first index it did not
            // take, so the loop jumps over the children. "Sonstiges1" stands at index 10: its
            // items at 11 to 14 go into `sub`, and i becomes 15, the row of "Zusatzanwendungen1".
            i = addRows(sub, rows, i + 1, level + 1, registry);
        } else {
            // Adding an existing action passes no ownership in Qt, so it has to be kept alive
            // elsewhere; once deleted, it disappears from the menu. The call also enters this menu
            // among the action's associatedObjects, which ActionInClientItems searches.
            menu->addAction(rowAction(row, registry));
            ++i;
        }
    }
    return i;
}

} // namespace

// The row that opens a menu is not examined for its kind: the list has to start at level 0, and
// each level-0 row needs a caption, as a separator or command there would become a menu too. Menus
// are appended, so a second call on the same bar adds them again.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuRow>& rows, const ActionRegistry& registry) {
    std::size_t i = 0;
    while (i < rows.size()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(rows[i].caption));
        menu->setObjectName(QString::fromUtf8(rows[i].name));
        // The result is at least i + 1, so the loop advances even when a menu has no items. After
        // "Datei1" it is 27, the row that opens the next menu.
        i = addRows(menu, rows, i + 1, 1, registry);
    }
}

// Rows are appended to whatever the menu already holds, so a caller that rebuilds a menu has to
// clear it first.
void BuildMenu(QMenu* menu, const std::vector<MenuRow>& rows, const ActionRegistry& registry) {
    // At level 0 the walk stops only at the end of the list, because no row of the layouts lies
    // below that level; the returned index is therefore not needed.
    addRows(menu, rows, 0, 0, registry);
}

// Level and caption are ignored, as a tool bar has no nesting here. A button is a view of the same
// action as the menu item, so "Beenden1" is enabled or disabled in both places together, and an
// icon set on the action after this call still reaches the button.
void BuildToolBar(QToolBar* bar, const std::vector<MenuRow>& rows, const ActionRegistry& registry) {
    for (const auto& row : rows) {
        // A separator needs its own branch, because "-" is no command and rowAction would throw
        // for it.
        if (std::strcmp(row.name, "-") == 0)
            bar->addSeparator();
        else
            bar->addAction(rowAction(row, registry));
    }
}

} // namespace kalmora
