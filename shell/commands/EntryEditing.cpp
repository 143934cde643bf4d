// The companion's procedures that change stored data: the billing periods, the restore of a
// connection left in the crash-recovery file, and the entries of the month view.

#include <QEventLoop>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <QTimer>

#include "components/TCheckBoxGrid.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/ModalRun.h"
#include "engine/DateText.h"
#include "dialogs/PeriodsCheck.h"
#include "dialogs/TPeriodsDlg.h"
#include "dialogs/TReCalculateDlg.h"
#include "dialogs/UserDialogs.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "engine/CrashFilesAside.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/ByteRecord.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "shell/windows/ConnectionColumns.h"
#include "shell/main/MainState.h"
#include "shell/services/ShellServices.h"
#include "shell/services/ShellEntryFormServices.h"
#include "shell/main/TMain.h"
#include "shell/windows/TConnectListForm.h"
#include "shell/windows/TConnectionListColsSelectDlg.h"
#include "shell/main/TMainMoreDlgs.h"
#include "settings/HelpTopics.h"

#include <QComboBox>

namespace kalmora {

namespace {

constexpr std::int32_t kLeadTimeOfSettings = static_cast<std::int32_t>(0x80000001u);

bool isMixedCityPlus(const TConnectionRecord& record) {
    const auto c = Conn(record);
    return c.BandLabel().find("CityPlus") != std::string::npos && c.Charge() > 0 && c.CityPlusUnits() <= 0;
}

// What a question about the marked entries names: "den Eintrag 7", "die Einträge 3 bis 5" when
// their numbers form one unbroken run (in whatever order the grid shows them), otherwise "die 12
// markierten Einträge": a sorted grid's first and last row say nothing of the rows between.
std::string markedEntriesText(const std::vector<TEntryRow>& rows, const THelpToolsClass& helpers) {
    if (rows.size() == 1) return "den Eintrag " + rows.front().serial;
    std::vector<std::int64_t> numbers;
    for (const TEntryRow& row : rows) {
        std::string s = row.serial;
        std::erase(s, ' ');
        std::int64_t n = 0;
        if (!text::parseInt(s, n)) break;
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    if (numbers.size() == rows.size() && !numbers.empty() &&
        numbers.back() - numbers.front() + 1 == static_cast<std::int64_t>(numbers.size()) &&
        std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
        return "die Einträge " + std::to_string(numbers.front()) + " bis " + std::to_string(numbers.back());
    return "die " + helpers.IntToStrThousands(static_cast<std::int64_t>(rows.size())) + " markierten Einträge";
}

} // namespace

bool TMainMoreDlgs::entryOfRow(int row, const std::string& user, TConnectionRecord& record, std::string& serial) {
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    serial = grid.Cells(0, row);
    std::erase(serial, ' ');
    std::int64_t number = 0;
    return text::parseInt(serial, number) && ctx_.engine.GetEntry(user, grid.Cells(1, row), static_cast<std::int32_t>(number), record);
}

void TMainMoreDlgs::restoreHousekeeping(bool wasRunning) {
    if (wasRunning) main_.StartHousekeeping();
}

std::int32_t TMainMoreDlgs::leadTimeFor(const std::string& medium, const std::string& target, const std::string& user) {
    for (const char* speech : {"Voice", "Unbekannt", "Fax"})
        if (medium.find(speech) != std::string::npos) return 0;
    std::int32_t lead = main_.LeadTimeOf(target, user);
    if (lead == kLeadTimeOfSettings) lead = ctx_.ini.CT;
    return lead;
}

bool TMainMoreDlgs::EditBillingPeriods() {
    TPeriodsDlg dlg(&ctx_.messages, ctx_.engine.Locale.DateSeparator, &ctx_.main);
    dlg.SetPeriods(ctx_.ini.Periods);
    std::array<std::string, 12> names;
    for (int m = 0; m < 12 && m < ctx_.main.MonthsComboBox->count(); ++m)
        names[static_cast<std::size_t>(m)] = fromQ(ctx_.main.MonthsComboBox->itemText(m));
    for (;;) {
        if (ExecModal(dlg) != QDialog::Accepted) return false;
        const int gap = periods::FirstBreak(dlg.DayMonths());
        if (gap < 0) break;
        ctx_.messages.ProgMsgBox(periods::BreakMessage(gap, names), "", mkFehler, mbOK);
    }
    BusySpell busy(ctx_.main);
    const bool wasRunning = main_.StopHousekeeping();
    if (Pause) {
        Pause(500);
    } else {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ctx_.ini.Periods = dlg.Periods();
    if (ctx_.saveSettings) ctx_.saveSettings();
    restoreHousekeeping(wasRunning);
    return true;
}

void TMainMoreDlgs::TakeUpLeftovers() {
    TCalcFileIO& e = ctx_.engine;
    // A store a crash interrupted after its journal was written is completed first; a
    // connection stored already lets its crash-recovery file go there too.
    if (e.CompleteInterruptedStore()) main_.LoadMonthView();
    // The crash-recovery file is the running connection's, or one held or kept for a later
    // start; else it is a connection left over, set aside for its offer.
    CrashFileKeeper* keeper = e.CrashKeeper;
    if (!keeper) return;
    // This run's lock from its start: another instance started later sees it alive.
    OwnRun(keeper->File().Home());
    // A connection of this run's on the road saves into it; one held or kept since the start-up
    // has a file of its own.
    if (!keeper->IsRunning() && !keeper->Held() && !keeper->Kept() && !keeper->File().Reserved())
        setLeftoverAside(*keeper);
    // Its room reserved while there is room, before anything is metered: every save of a
    // connection then goes into blocks the file has. No room is told once while its cause stays.
    int failure = keeper->File().Reserve();
    if (failure == EWOULDBLOCK) {
        // Another instance that is alive holds it: this run saves into a file of its own, which
        // the next start offers once this run is gone.
        const std::filesystem::path own = keeper->File().Home();
        keeper->File().UsePath(HeldCrashFile(own, OwnRun(own), 0));
        failure = keeper->File().Reserve();
    }
    // A name refused (a FIFO, a folder, someone else's file at it) was told by the start already.
    if (TFileIO::StateNameRefused(failure)) failure = 0;
    // The store's journal and the summaries note likewise, once the leftovers are taken up.
    std::filesystem::path protecting;
    const int protectingFailure = e.ReserveProtectingFiles(&protecting);
    // No room for them is told once, with the first of them that has none.
    const std::string noRoom =
        failure != 0 ? "Der Platz für die Sicherung „" + keeper->File().Path().string() + "“ laufender Verbindungen"
        : protectingFailure != 0 ? "Der Platz für die Sicherung „" + protecting.string() + "“ der Buchungen"
                                 : std::string();
    if (failure == 0) failure = protectingFailure;
    if (failure != reserveFailureTold_) {
        reserveFailureTold_ = failure;
        if (failure != 0)
            ctx_.messages.ProgMsgBox(noRoom + " kann nicht reserviert werden: " + paths::writeFailureReason(failure) +
                                         ". Kalmora versucht, die Verbindungen dennoch zu sichern.",
                                     "Fehler beim Speichern", mkFehler, mbOK);
    }
    // The connections a run that did not end held behind another one, after its crash-recovery
    // file (they were seen after it); this run's own stay with their connections.
    // One that cannot be moved stays where it is, for the next start: told once.
    const HeldFileNotSetAside notAside = SetHeldCrashFilesAside(keeper->File().Home());
    if (notAside.error != 0 && notAside.file != heldNotAsideTold_) {
        heldNotAsideTold_ = notAside.file;
        ctx_.messages.ProgMsgBox("Die Sicherung „" + notAside.file.string() +
                                     "“ einer nicht gespeicherten Verbindung kann nicht beiseitegelegt werden: " +
                                     paths::writeFailureReason(notAside.error) +
                                     ". Sie bleibt erhalten, und der nächste Programmstart versucht es erneut.",
                                 "Fehler beim Speichern", mkFehler, mbOK);
    }
}

void TMainMoreDlgs::setLeftoverAside(CrashFileKeeper& keeper) {
    // Gone as far as the program knows: a completed store let it go, and the disk may not have
    // removed it yet.
    if (!keeper.File().CrashFileExists()) return;
    // Another instance's, which is alive: its connection is its own.
    if (LockedByLiveRun(keeper.File().Path())) return;
    int failure = 0;
    if (!SetCrashFileAside(keeper.File().Path(), &failure).empty() || failure == 0) return;
    // It cannot be moved (every number taken): it stays where it is, kept from the saves of the
    // connections metered meanwhile, and is offered from there.
    keeper.KeepForNextStart();
    leftoverInPlace_ = true;
    ctx_.messages.ProgMsgBox("Die Sicherung „" + keeper.File().Path().string() +
                                 "“ einer nicht gespeicherten Verbindung kann nicht beiseitegelegt werden: " +
                                 paths::writeFailureReason(failure) +
                                 ". Bis sie gespeichert oder verworfen ist, wird eine neue Verbindung nicht für den "
                                 "Fall eines Programmabbruchs gesichert.",
                             "Fehler beim Speichern", mkFehler, mbOK);
}

bool TMainMoreDlgs::BufferedConnectionsWaiting() const {
    CrashFileKeeper* keeper = ctx_.engine.CrashKeeper;
    return keeper && (leftoverInPlace_ || !CrashFilesSetAside(keeper->File().Home()).empty());
}

bool TMainMoreDlgs::tellUnreadable(const std::filesystem::path& file) {
    std::string why, text;
    bool ours = true;
    if (!paths::writeTarget(file, &why)) {
        text = paths::refusalText(file, why);
        ours = false;
    } else if (!paths::readOwnFile(file)) {
        const int err = errno;
        text = paths::openFailureText(file, err);
    } else {
        text = "Die Datei „" + file.string() + "“ enthält keine Verbindung, die Kalmora lesen kann.";
    }
    if (ours) {
        // Set aside once under a name that says what it is: never offered, nor told, at every start.
        const std::filesystem::path aside = paths::asidePath(file);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        if (!ec) {
            ctx_.messages.ProgMsgBox("Eine nicht gespeicherte Verbindung kann nicht angeboten werden. " + text +
                                         " Die Sicherung wurde als „" + aside.string() +
                                         "“ beiseitegelegt und wird nicht wieder angeboten.",
                                     "Zwischenpuffer gefunden", mkFehler, mbOK);
            return true;
        }
    }
    if (!toldUnreadable_.insert(file.string() + "\n" + text).second) return false;
    ctx_.messages.ProgMsgBox("Eine nicht gespeicherte Verbindung kann nicht angeboten werden. " + text +
                                 " Die Sicherung bleibt erhalten und wird angeboten, sobald sie gelesen werden kann.",
                             "Zwischenpuffer gefunden", mkFehler, mbOK);
    return false;
}

bool TMainMoreDlgs::RestoreBufferedConnection() {
    // One offer at a time: a second one (the road went idle while the question waits) ends here.
    if (offering_) return false;
    offering_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{offering_};
    TakeUpLeftovers();
    CrashFileKeeper* keeper = ctx_.engine.CrashKeeper;
    if (!keeper) return false;
    bool stored = false;
    std::vector<std::filesystem::path> files = CrashFilesSetAside(keeper->File().Home());
    if (leftoverInPlace_) files.push_back(keeper->File().Path());
    for (const std::filesystem::path& file : files) {
        const Offer offer = offerBuffered(file);
        if (offer == Offer::Refused) break;
        stored = stored || offer == Offer::Stored;
        if (file == keeper->File().Path() && (offer == Offer::Stored || offer == Offer::Dropped)) {
            // Its file has gone: the saves of the running connection go there again.
            leftoverInPlace_ = false;
            keeper->Release();
        }
    }
    return stored;
}

TMainMoreDlgs::Offer TMainMoreDlgs::offerBuffered(const std::filesystem::path& file) {
    TCalcFileIO& e = ctx_.engine;
    TCrashBuffer buffer;
    if (!CrashRecoveryFile(file).ReadCrashFile(buffer)) return tellUnreadable(file) ? Offer::Dropped : Offer::Kept;
    // Kept before any user existed (a link that came under the first user's window): the user
    // logged on now takes it, for its look-up among the stored entries as for its store.
    if (buffer.UserName().empty())
        bytes::setShortString(buffer.Image.span(), TCrashBuffer::oUserName, TCrashBuffer::wUserName,
                              ctx_.state.CurrentUser);
    if (buffer.UserName().empty()) return tellUnreadable(file) ? Offer::Dropped : Offer::Kept;
    const std::string user = buffer.UserName();
    std::string date = buffer.StartDate();
    std::error_code ec;
    if (e.StoredAsTheFileSays(buffer, file)) {
        std::filesystem::remove(file, ec);
        return Offer::Dropped;
    }

    const bool ask = ctx_.ini.ExtendedCfg.RequestOnCrashRecovery;
    const int answer = ask ? ctx_.messages.ProgMsgBox("Die letzte Gebührenberechnung wurde nicht gespeichert, möchten "
                                                      "Sie diese jetzt speichern?",
                                                      "Zwischenpuffer gefunden", mkBestaetigung, mbYesNo)
                           : mrYes;
    // The machine's shutdown or a signal ended the program while the question waited: nobody
    // answered it, and the connection stays in its file for the next start.
    if (ctx_.state.SessionEnding) return Offer::Refused;
    if (ctx_.state.ConnectionUnderWay()) {
        ctx_.messages.ProgMsgBox("Die Wiederherstellung ist nicht möglich, weil eine Gebührenberechnung läuft!", "",
                                 mkFehler, mbOK);
        return Offer::Refused;
    }
    if (answer != mrYes) {
        std::filesystem::remove(file, ec);
        return Offer::Dropped;
    }

    BusySpell busy(ctx_.main);
    const bool wasRunning = main_.StopHousekeeping();

    bool stored = false;
    try {
        // The lead time; a negative one moves the start later while it stays before the end.
        std::int32_t lead = leadTimeFor(buffer.Medium(), buffer.Target(), user);
        std::int32_t start = buffer.StartSecond();
        const std::int32_t end = buffer.TickSecond();
        if (lead < 0) {
            const std::int64_t endAbsolute = end <= start ? end + 86400 : end;
            const std::int64_t moved = static_cast<std::int64_t>(start) - lead;
            if (moved < endAbsolute) {
                start = static_cast<std::int32_t>(moved % 86400);
                if (moved >= 86400) date = e.RemoveDateSeparators(e.NextDayText(date));
            } else {
                lead = 0;
            }
        }

        // A connection of its own: one that starts under a box of the booking fills Running.
        RunningConnection r;
        r.StartSecond = r.ProviderStartSecond = start;
        r.EndSecond = end;
        r.LeadTime = lead;
        r.StartDate = r.ProviderDate = e.RemoveDateSeparators(date);
        r.NextDate = r.ProviderNextDate = e.RemoveDateSeparators(e.NextDayText(r.StartDate));
        r.Target = buffer.Target();
        r.Segments = buffer.Segments;
        r.Counts = ctx_.state.PeriodCounts;
        r.Sums = ctx_.state.PeriodSums;

        std::int32_t providerIndex = -1;
        if (buffer.ProviderUse() && e.Providers) {
            providerIndex = e.Providers->IndexOfProvider(buffer.ProviderName());
            if (providerIndex >= 0) {
                std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
                e.GetPeriodOfDate(r.ProviderDate, period, year);
                e.Providers->GetRemainingFreeTime(period, year, user, providerIndex, r.ProviderFreeSecondsThis,
                                                  r.ProviderDate);
                e.GetPeriodOfDate(r.ProviderNextDate, nextPeriod, nextYear);
                if (nextPeriod != period || nextYear != year)
                    e.Providers->GetRemainingFreeTime(nextPeriod, nextYear, user, providerIndex,
                                                      r.ProviderFreeSecondsNext, r.ProviderNextDate);
            }
        }

        // The buffered structure, zone and user price and keep the connection; the current zone
        // and user stay the program's (a connection that starts under a box of the booking is
        // metered with its own).
        TCalcFileIO::BookingOptions options;
        options.Connection = &r;
        if (e.ZoneRecord(buffer.StructureIndex(), buffer.ZoneIndex())) {
            options.Structure = buffer.StructureIndex();
            options.Zone = buffer.ZoneIndex();
        }
        options.User = user;
        options.KeepTimes = true;
        options.LeadTime = lead;
        options.Medium = buffer.Medium();
        options.Category = 0;
        // The file keeps the zone as the menu names it; the record keeps it as the bill shows it.
        options.ZoneName = THelpToolsClass::StripAmpersand(buffer.ZoneName());
        options.ProviderIndex = providerIndex;
        options.Quiet = true;
        // The tick's sums read last count it at once (limits checked behind an operation).
        options.Stored = [this](const StoredCharges& charges) { ConnectionStored(charges); };
        // Its file says that its store has begun and that its record is stored: a kill before the
        // file goes finds it stored, never by its start second alone.
        options.StateFiles = {file};
        stored = e.BookConnection(buffer.Holiday(), buffer.CityWeekend(), buffer.CityPlus(), buffer.Sofortrabatt(),
                                  buffer.ProviderUse(), ctx_.ini.CityWeekend.Zone, ctx_.ini.CityPlus.Zone,
                                  buffer.Bundling(), options);
        takePeriodTotals(user, r);
    } catch (const std::exception&) {
        stored = false;
    }
    // Stored: its file goes (a crash before that finds it stored at the next start).
    if (stored) std::filesystem::remove(file, ec);
    // A failure whose cause the engine told (a write, a refused file) is not told again.
    if (!stored && e.WriteFailure == 0 && e.Refusal.empty())
        ctx_.messages.ProgMsgBox("Die Verbindung konnte nicht gespeichert werden.", "", mkFehler, mbOK);
    else if (ask)
        ctx_.messages.ProgMsgBox("Die Verbindung wurde gespeichert, wird jedoch vom wahren Wert abweichen. Sie können "
                                 "die Verbindungszeit korrigieren, indem Sie den Eintrag manuell nachbearbeiten.",
                                 "", mkInformation, mbOK);

    restoreHousekeeping(wasRunning);
    main_.LoadMonthView();
    return stored ? Offer::Stored : Offer::Kept;
}

void TMainMoreDlgs::takePeriodTotals(const std::string& user, const RunningConnection& booked) {
    if (user != ctx_.state.CurrentUser) return;
    ctx_.state.PeriodCounts = booked.Counts;
    ctx_.state.PeriodSums = booked.Sums;
}

bool TMainMoreDlgs::collectEntries(int top, int bottom, const std::string& user, const std::string& entryWord,
                                   const std::string& caption, const std::string& mixedText,
                                   std::vector<TEntryRow>& rows, std::vector<TConnectionRecord>& records) {
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    for (int r = top; r <= bottom; ++r) {
        TConnectionRecord record{};
        std::string serialText;
        if (!entryOfRow(r, user, record, serialText)) {
            ctx_.messages.ProgMsgBox("Der " + entryWord + " Verbindungseintrag " + std::to_string(r) +
                                         " wurde nicht gefunden.\rÜberprüfen Sie die Abrechnungsperioden und führen "
                                         "Sie einen Neuaufbau durch!",
                                     caption, mkFehler, mbOK);
            return false;
        }
        if (isMixedCityPlus(record)) {
            ctx_.messages.ProgMsgBox(mixedText, "Veralteter v1.1/1.2 Eintrag", mkFehler, mbOK);
            return false;
        }
        rows.push_back(TEntryRow{serialText, grid.Cells(1, r)});
        records.push_back(record);
    }
    return true;
}

std::vector<TConnectionRecord> TMainMoreDlgs::went(const std::vector<TConnectionRecord>& records,
                                                 const std::vector<std::int32_t>& serials) {
    std::vector<TConnectionRecord> out;
    for (const TConnectionRecord& r : records)
        if (std::find(serials.begin(), serials.end(), Conn(r).Serial()) != serials.end()) out.push_back(r);
    return out;
}

bool TMainMoreDlgs::DeleteEntries(int top, int bottom) {
    TCalcFileIO& e = ctx_.engine;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    const std::string& user = ctx_.state.CurrentUser;
    if (grid.IsEmptyGrid() || top < 1 || bottom < top) return false;
    bottom = std::min(bottom, grid.RowCount() - 1);
    // Every row first: one missing or mixed entry and nothing is deleted.
    std::vector<TEntryRow> rows;
    std::vector<TConnectionRecord> records;
    if (!collectEntries(top, bottom, user, "zu löschende", "Verbindungseintrag löschen",
                        "Das Löschen dieses Eintrags(e) ist nicht möglich, da eine Kombination aus CityPlus und einem "
                        "anderen (normalen) Tarif vorliegt.\rBitte wählen Sie reine CityPlus Tarife zum Löschen aus.",
                        rows, records))
        return false;
    if (ctx_.messages.ProgMsgBox("Möchten Sie " + markedEntriesText(rows, e) + " wirklich löschen?", "",
                                 mkBestaetigung, mbYesNo) != mrYes)
        return false;

    BusySpell busy(ctx_.main);
    // The engine books the accounts of the entries that went: one whose store failed leaves them
    // as they were.
    std::vector<std::int32_t> done;
    // A store left open (its record among the rows, perhaps) books on top of what the deletion
    // gives back: its journal's targets move with the accounts.
    const auto openStore = e.OpenStoreAccounts();
    const bool deleted = e.DeleteEntries(user, rows, ctx_.state.PeriodCounts, ctx_.state.PeriodSums, &done);
    if (openStore) e.OpenStoreFollows(*openStore);
    for (const TConnectionRecord& record : went(records, done)) {
        const auto c = Conn(record);
        if (e.FreeTimeGoesBack(record, user) && c.ProviderName() != e.Providers->GetProviderName(c.ProviderIndex())) {
            // Told once for all rows: the free time of another provider cannot be put right here.
            ctx_.messages.ProgMsgBox("Der Provider, welcher zur Berechnung dieser Verbindung verwendet wurde, ist nicht "
                                     "Ihr aktuell konfigurierter Provider. Führen Sie nach dem Löschvorgang im Menü "
                                     "Datei die Funktion \"Neuberechnung der Verbindungsinformationen\" für die "
                                     "gewählte Periode durch, um die Freistunden anzupassen!",
                                     "", mkFehler, mbOK);
            break;
        }
    }
    main_.LoadMonthView();
    return deleted;
}

bool TMainMoreDlgs::MoveEntries(int top, int bottom) {
    TCalcFileIO& e = ctx_.engine;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    const std::string from = ctx_.state.CurrentUser;
    if (grid.IsEmptyGrid() || top < 1 || bottom < top) return false;
    bottom = std::min(bottom, grid.RowCount() - 1);
    BusySpell busy(ctx_.main);
    // The view shows the files as they are, whatever way the move ends (before the spell ends).
    struct Reload {
        TMainMoreDlgs& m;
        ~Reload() { m.main_.LoadMonthView(); }
    } reload{*this};
    // Every row first, while the grid shows what the user marked (the picker and the question
    // let the month view be reloaded): one missing or mixed entry and nothing is moved or booked.
    std::vector<TEntryRow> rows;
    std::vector<TConnectionRecord> records;
    if (!collectEntries(top, bottom, from, "zu verschiebende", "Verbindungseintrag verschieben",
                        "Das Verschieben dieses Eintrags ist nicht möglich, da eine Kombination aus CityPlus und einem "
                        "anderen (normalen) Tarif vorliegt.",
                        rows, records))
        return false;
    std::vector<std::string> users;
    e.GetUserNames(users);
    const auto chosen = PickUser ? PickUser(users, from)
                                 : RunUserPicker(&ctx_.main, users, QStringLiteral("Verschieben von Verbindungseinträgen"),
                                                 QStringLiteral("Verschieben an Nutzer"), QStringLiteral("Verschieben"));
    if (!chosen || chosen->empty() || *chosen == from) return false;
    const std::string& to = *chosen;
    if (ctx_.messages.ProgMsgBox("Möchten Sie " + markedEntriesText(rows, e) + " wirklich an \"" + to +
                                     "\" verschieben?",
                                 "", mkBestaetigung, mbYesNo) != mrYes)
        return false;
    // The engine books the accounts of the entries that moved: one whose store failed leaves them
    // as they were.
    std::vector<std::int32_t> done, overdrawn;
    const auto openStore = e.OpenStoreAccounts();
    const bool moved = e.MoveEntries(from, to, rows, &done, &overdrawn);
    if (openStore) e.OpenStoreFollows(*openStore);
    bool providerMoved = false;
    for (const TConnectionRecord& record : went(records, done))
        providerMoved = providerMoved || (Conn(record).Flags() & cfProviderCharged);
    if (!overdrawn.empty())
        ctx_.messages.ProgMsgBox("Das CityPlus - Konto des Nutzer " + to + " wurde durch das Verschieben eines "
                                 "Verbindungseintrages überschritten.Bitte führen Sie den Menüpunkt \"Neuberechnung "
                                 "der Verbindungsinformationen\" für diese Abrechnungsperiode aus, um die Gebühren zu "
                                 "berichtigen.",
                                 "", mkWarnung, mbOK);
    if (moved && providerMoved)
        ctx_.messages.ProgMsgBox("Führen Sie die Funktion \"Neuberechnung der Verbindungsinformationen\" für den Nutzer \"" +
                                     to + "\" aus, um die Providerinformationen/Providergebühren zu berichtigen!",
                                 "", mkInformation, mbOK);
    return moved;
}

namespace {

const std::vector<std::string>& entryMedia() {
    static const std::vector<std::string> media = {"Voice",          "Modem",      "Fax G3",           "Fax G4",
                                                   "Digitale Daten", "Voiceerkennung", "automatisch Voice", "Telex",
                                                   "Kommunikationsmix", "X.25 Verbindung", "Unbekannt"};
    return media;
}

} // namespace

void TMainMoreDlgs::fillProviderChoice(const std::string& user, EntryFormValues& form) {
    if (!ctx_.engine.Providers) return;
    for (const auto& [name, index] : ctx_.engine.Providers->GetUserProviders(user)) form.providerEntries.push_back(name);
}

bool TMainMoreDlgs::bookEntryForm(const EntryFormValues& v, const std::string& user, const EntryChange* change) {
    TCalcFileIO& e = ctx_.engine;
    std::int32_t s = -1, z = -1;
    e.FindTarifZone(v.tariffFile.empty() ? e.CurrentFileName : v.tariffFile, v.zone, s, z);
    // The form's zone prices this entry only: the current zone stays the running connection's
    // (one that starts under a box of the booking chooses its own).
    const bool haveZone = e.ZoneRecord(s, z) != nullptr;
    // Options the zone cannot serve are dropped.
    const bool cityWeekend = v.cityWeekend && haveZone && e.HasWeekendSpecialBand(s, z);
    const bool cityPlus = v.cityPlus && haveZone && e.HasWeekdaySpecialBand(s, z);
    bool stored = false;
    try {
        // A connection of its own: one that starts under a box of the booking fills Running.
        RunningConnection r;
        r.StartSecond = r.ProviderStartSecond = v.start;
        r.EndSecond = v.end;
        r.StartDate = r.ProviderDate = e.RemoveDateSeparators(v.date);
        r.NextDate = r.ProviderNextDate = e.RemoveDateSeparators(e.NextDayText(r.StartDate));
        r.Target = v.target;
        r.Counts = ctx_.state.PeriodCounts;
        r.Sums = ctx_.state.PeriodSums;
        std::int32_t providerIndex = -1;
        if (v.provider && e.Providers && !v.providerEntry.empty()) {
            providerIndex = e.Providers->IndexOfProvider(v.providerEntry);
            if (providerIndex >= 0) {
                std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
                e.GetPeriodOfDate(r.ProviderDate, period, year);
                e.Providers->GetRemainingFreeTime(period, year, user, providerIndex, r.ProviderFreeSecondsThis,
                                                  r.ProviderDate);
                e.GetPeriodOfDate(r.ProviderNextDate, nextPeriod, nextYear);
                r.ProviderFreeSecondsNext = -1;
                if (nextPeriod != period || nextYear != year)
                    e.Providers->GetRemainingFreeTime(nextPeriod, nextYear, user, providerIndex,
                                                      r.ProviderFreeSecondsNext, r.ProviderNextDate);
            }
        }
        TCalcFileIO::BookingOptions options;
        options.Connection = &r;
        if (haveZone) {
            options.Structure = s;
            options.Zone = z;
        }
        if (change) {
            options.ChangeSerial = change->Serial;
            options.ChangeDate = change->OldDate;
        }
        options.User = user;
        options.KeepTimes = true;
        options.LeadTime = leadTimeFor(v.medium, v.target, user);
        options.Medium = v.medium;
        options.Category = v.category;
        options.ZoneName = haveZone ? v.zone : std::string("Gratis");
        options.ProviderIndex = providerIndex;
        options.Quiet = true;
        options.UseJournal = false; // an entry by hand leaves the crash-recovery file alone
        // The tick's sums read last count it at once (limits checked behind an operation).
        options.Stored = [this](const StoredCharges& charges) { ConnectionStored(charges); };
        stored = e.BookConnection(v.holiday, cityWeekend, cityPlus, v.sofortrabatt, v.provider,
                                  ctx_.ini.CityWeekend.Zone, ctx_.ini.CityPlus.Zone, v.isdnBundling, options);
        takePeriodTotals(user, r);
    } catch (const std::exception&) {
        stored = false;
    }
    return stored;
}

bool TMainMoreDlgs::AddEntry() {
    TCalcFileIO& e = ctx_.engine;
    const std::string user = ctx_.state.CurrentUser;
    ShellEntryFormServices services(ctx_, *this, user);
    TEntryEditDlg dlg(e, services, &ctx_.main);
    dlg.setWindowTitle(QStringLiteral("Verbindungseintrag hinzufügen"));
    EntryFormValues form;
    form.date = DateTextOf(ctx_.clock.now());
    form.tariffFile = e.CurrentFileName;
    e.GetZoneNames(e.CurrentFileName, form.zones);
    if (!form.zones.empty()) form.zone = form.zones.front();
    form.media = entryMedia();
    form.medium = form.media.front();
    fillProviderChoice(user, form);
    dlg.Fill(form);
    if (ExecModal(dlg) != QDialog::Accepted || !dlg.Result()) return false;
    const EntryFormValues v = dlg.Values();

    BusySpell busy(ctx_.main);
    const bool wasRunning = main_.StopHousekeeping();
    const bool stored = bookEntryForm(v, user, nullptr);
    main_.LoadMonthView();
    restoreHousekeeping(wasRunning);
    busy.End();
    return stored;
}

bool TMainMoreDlgs::EditEntry(int top, int bottom) {
    TCalcFileIO& e = ctx_.engine;
    const std::string user = ctx_.state.CurrentUser;
    // The entry first, while the grid shows what the user marked (a message lets the month view
    // be reloaded).
    TConnectionRecord record{};
    std::string serial;
    const bool found = entryOfRow(top, user, record, serial);
    if (bottom > top)
        ctx_.messages.ProgMsgBox("Änderung von mehreren Einträgen nicht möglich.", "", mkInformation, mbOK);
    if (!found) {
        ctx_.messages.ProgMsgBox("Der zu ändernde Verbindungseintrag wurde nicht gefunden.\rÜberprüfen Sie die "
                                 "Abrechnungsperioden und führen Sie einen Neuaufbau durch!",
                                 "Verbindungseintrag ändern", mkFehler, mbOK);
        return false;
    }
    const auto c = Conn(record);
    if ((c.Flags() & cfProviderCharged) && e.Providers && e.Providers->CheckProviderIndex(c.ProviderIndex()) &&
        e.Providers->GetFreeHoursPerDay(c.ProviderIndex())) {
        ctx_.messages.ProgMsgBox("Dieser Verbindungseintrag kann nicht geändert werden, Sie können diesen nur löschen.",
                                 "Provider, der jeden Tag neue Freiminuten gewährt", mkFehler, mbOK);
        return false;
    }
    if (isMixedCityPlus(record)) {
        ctx_.messages.ProgMsgBox("Die Änderung dieses Eintrags ist nicht möglich, da eine Kombination aus CityPlus und "
                                 "einem anderen (normalen) Tarif vorliegt.",
                                 "Veralteter v1.1/1.2 Eintrag", mkFehler, mbOK);
        if (ctx_.main.isVisible()) ctx_.main.MainPanel->setFocus();
        return false;
    }

    // The form over the stored entry: its structure (else the one holding its zone, else the
    // current one), its zone (else the first), medium and category.
    EntryFormValues form;
    form.tariffFile = c.TariffName();
    if (!e.GetZoneNames(form.tariffFile, form.zones) || form.zones.empty()) {
        form.zones.clear();
        std::string file;
        if (e.FindStructureForZone(c.ZoneName(), file) && e.GetZoneNames(file, form.zones)) {
            form.tariffFile = file;
        } else {
            ctx_.messages.ProgMsgBox("Kalmora konnte den verwendeten Telefonanbieter nicht finden, stellen Sie den "
                                     "korrekten Telefonanbieter und Tarifzone selbst ein!",
                                     "", mkFehler, mbOK);
            form.tariffFile = e.CurrentFileName;
            form.zones.clear();
            e.GetZoneNames(form.tariffFile, form.zones);
        }
    }
    if (std::find(form.zones.begin(), form.zones.end(), c.ZoneName()) != form.zones.end()) {
        form.zone = c.ZoneName();
    } else {
        ctx_.messages.ProgMsgBox("Die Tarifzone \"" + c.ZoneName() +
                                     "\" wurde nicht gefunden. Stellen Sie bei der Bearbeitung des Eintrags die "
                                     "korrekte Tarifzone ein!",
                                 "", mkFehler, mbOK);
        if (!form.zones.empty()) form.zone = form.zones.front();
    }
    form.date = c.Date();
    form.start = c.Start();
    form.end = c.End();
    form.target = c.Target();
    form.media = entryMedia();
    form.medium = std::find(form.media.begin(), form.media.end(), c.Medium()) != form.media.end() ? c.Medium()
                                                                                                 : form.media.front();
    form.category = c.CategoryId();
    const std::uint8_t flags = c.Flags();
    form.holiday = flags & cfHoliday;
    form.cityWeekend = flags & cfCityWeekend;
    form.cityPlus = (flags & cfCityPlus) || c.BandLabel() == "CityPlus";
    form.sofortrabatt = (flags & cfSofortrabatt) || c.Sofortrabatt() != 0;
    form.isdnBundling = flags & cfIsdnBundling;
    form.provider = flags & cfProviderCharged;
    fillProviderChoice(user, form);
    if (e.Providers) {
        form.providerEntry = e.Providers->GetUserProviderName(user, c.ProviderIndex());
        if (form.providerEntry.empty()) form.providerEntry = c.ProviderName();
    }

    ShellEntryFormServices services(ctx_, *this, user);
    TEntryEditDlg dlg(e, services, &ctx_.main);
    dlg.setWindowTitle(toQ("Verbindungseintrag " + serial + " bearbeiten"));
    dlg.Fill(form);
    if (ExecModal(dlg) != QDialog::Accepted || !dlg.Result()) return false;
    const EntryFormValues v = dlg.Values();

    BusySpell busy(ctx_.main);
    const bool wasRunning = main_.StopHousekeeping();

    // The engine gives back what the old entry used (the new values may use it again) and books
    // the new values, all noted before the record is rewritten: a change that cannot be stored
    // changes no account.
    std::int64_t number = 0;
    text::parseInt(serial, number);
    const EntryChange change{static_cast<std::int32_t>(number), c.Date()};
    const bool stored = bookEntryForm(v, user, &change);
    main_.LoadMonthView();
    if (stored)
        ctx_.messages.ProgMsgBox("Eintrag " + serial + " wurde gespeichert.", "", mkInformation, mbOK);
    else if (e.WriteFailure == 0 && e.Refusal.empty()) // a cause the engine told is not told again
        ctx_.messages.ProgMsgBox("Eintrag " + serial +
                                     " konnte nicht gespeichert werden. Eintrag nicht gefunden.\rPrüfen Sie die "
                                     "Abrechnungsperioden und führen Sie einen Neuaufbau durch.",
                                 "", mkFehler, mbOK);
    restoreHousekeeping(wasRunning);
    busy.End();
    return stored;
}

void TMainMoreDlgs::Recalculate() {
    // The month first: the window of the run opens only for a chosen month.
    const std::optional<BillingMonth> chosen = PromptRecalculationMonth(&ctx_.main, ctx_.ini.OFFICE97FONT);
    if (!chosen) return;
    IShell* shell = ctx_.engine.Services.shell;
    if (shell) shell->SuspendMonitoring();
    const bool wasRunning = main_.StopHousekeeping();
    {
        // The lead times of the connection defaults, as the main window knows them.
        class HookLeadTimes : public ILeadTimes {
        public:
            explicit HookLeadTimes(const TMainMoreDlgs& more) : more_(more) {}
            std::int32_t GetLeadTime(const std::string& target, const std::string& user) override {
                return more_.main_.LeadTimeOf(target, user);
            }

        private:
            const TMainMoreDlgs& more_;
        } leadTimes(*this);
        TReCalculateDlg dlg(ctx_.engine, &leadTimes, &ctx_.main);
        dlg.Month = chosen->Month;
        dlg.Year = chosen->Year;
        ExecModal(dlg);
    }
    if (shell) shell->ResumeMonitoring();
    restoreHousekeeping(wasRunning);
    // The recalculated charges in the view.
    main_.LoadMonthView();
}

void TMainMoreDlgs::ShowConnectionList() {
    TConnectListForm form(ctx_.engine, ctx_.state.CurrentUser, ctx_.ini.ListColumns, &ctx_.main);
    form.CheckUserRight = [this](int right) { return CheckUserRight(right); };
    form.AskSaveFile = [&form](const std::string& title, const std::string& filter, const std::string& suffix) {
        return fromQ(ChooseFile(&form, toQ(title), toQ(filter), toQ(suffix), QString(), true));
    };
    form.ShowStatistics = [this] { main_.ShowStatistics(); };
    form.PrintMarked = [this](const TCheckBoxGrid& grid) { main_.PrintMarkedConnections(grid); };
    form.ExportToOffice = [this](const std::vector<std::string>& lines, bool word) {
        main_.ExportListToOffice(lines, word);
    };
    const bool ascending = ctx_.ini.SortConnectListAscending;
    form.CopyFrom(*ctx_.main.Connections, ascending);
    ExecModal(form);
    if (form.SortAscending->isChecked() != ascending) main_.ApplySort(form.SortAscending->isChecked());
}

bool TMainMoreDlgs::ChooseListColumns() {
    // The chooser starts from the widths the grid has now, dragged ones included. A width the
    // grid chose for itself that the chooser left as it was stays the grid's: it follows the texts
    // of each month shown later, where this month's width would cut longer zone names.
    TCListColArray& layout = ctx_.ini.ListColumns;
    const TCListColArray before = layout;
    gridcols::TakeColumnWidths(*ctx_.main.Connections, layout);
    const TCListColArray shown = layout;
    const bool chosen = kalmora::ChooseListColumns(layout, &ctx_.main);
    if (!ctx_.state.ColumnWidthsChanged) gridcols::KeepAutomaticWidths(layout, shown, before);
    if (!chosen) return false;
    if (ctx_.saveSettings) ctx_.saveSettings();
    main_.SetupGridColumns();
    main_.LoadMonthView();
    return true;
}

} // namespace kalmora
