// The warning dispatcher: sound and window per event, the budget page's arithmetic and hints,
// the tariff-change texts, and what the window's buttons do in the core.
#include <gtest/gtest.h>

#include "settings/FireWarning.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/WarningFakes.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

// A fresh set-up for one dispatcher: sound, messages, connection and shell come from the base,
// while the presenter records the windows and the budget is a fake. The order of the members
// matters: tools is built from ini, and d from tools, presenter and budget.
struct Dispatcher : WarningDesktop {
    TIniEntries ini;
    RecordingPresenter presenter;
    FakeBudget budget;
    THelpToolsClass tools{ini, services()};
    TWarningDispatcher d{tools, &presenter, &budget};
    Dispatcher() {
        // entry() indexes without a range check, so the list needs its full length before a test
        // touches it.
        ini.Warnings.resize(kWarningCount);
        // The cost window needs a base other than 0. With 100, a stored limit of 1250 reads 12,50
        // €.
        ini.ExtendedCfg.CURRENCYBASE = 100;
    }
    TWarningEntry& entry(int e) { return ini.Warnings[static_cast<std::size_t>(e)]; }
};

} // namespace

TEST(FireWarning, SoundAndWindowPerEvent) {
    // The active flag decides the sound and warnWindow the window, each without the other: event 3
    // switched off is silent and still opens page 1. File names of fewer than two characters,
    // counted as characters and not bytes, give the default sound.
    struct Case {
        int event;
        bool active;
        const char* file;
        bool warnWindow;
        const char* sound; // nullptr: none
        int page;          // -1: no window
    } cases[] = {
        {0, true, "start.wav", true, "start.wav", -1},
        {1, true, "", false, ".Default", -1},
        {2, true, "geld.wav", true, "geld.wav", 0},
        {2, true, "geld.wav", false, "geld.wav", -1},
        {3, true, "x", false, ".Default", -1}, // a one-character name: the default sound
        {3, true, "ä", true, ".Default", 1},   // one character, two bytes
        {3, false, "einheit.wav", true, nullptr, 1},
        {4, true, "zeit.wav", true, "zeit.wav", 2},
        {5, true, "", true, ".Default", 2},
        {6, true, "budget.wav", true, "budget.wav", 3},
        {6, false, "", false, nullptr, -1},
        {7, true, "ende.wav", true, "ende.wav", -1}, // window flag has no meaning here
        {8, true, "", true, ".Default", -1},
        {9, true, "mail.wav", true, "mail.wav", -1},
        {10, true, "", true, ".Default", -1},
        {11, true, "gong.wav", true, "gong.wav", -1},
        {12, false, "tarif.wav", false, nullptr, 4}, // always shown, silent when switched off
        {12, true, "tarif.wav", false, "tarif.wav", 4},
    };
    for (const auto& c : cases) {
        Dispatcher t;
        // The value 80 matters to event 6, which opens no window at a threshold of 0.
        t.entry(c.event) = {c.file, 80, c.active, c.warnWindow, false};
        // Handed to all events, but needed by event 12, which opens no window without tariff data.
        TTariffChangeData change;
        t.d.FireWarning(c.event, 0, &change, 0);
        if (c.sound) {
            ASSERT_EQ(t.sound.played.size(), 1u) << "event " << c.event;
            EXPECT_EQ(t.sound.played[0], c.sound) << "event " << c.event;
        } else {
            EXPECT_TRUE(t.sound.played.empty()) << "event " << c.event;
        }
        if (c.page < 0) {
            EXPECT_TRUE(t.presenter.shown.empty()) << "event " << c.event;
        } else {
            ASSERT_EQ(t.presenter.shown.size(), 1u) << "event " << c.event;
            EXPECT_EQ(static_cast<int>(t.presenter.shown[0].Page), c.page) << "event " << c.event;
            EXPECT_EQ(t.presenter.shown[0].Event, c.event);
        }
    }
}

TEST(FireWarning, EventsOutsideTheRangeDoNothing) {
    // -1 and 13 are the direct neighbours of the valid events 0 to 12.
    for (int event : {-1, 13, 1000}) {
        Dispatcher t;
        // Sound and window are switched on everywhere, so the silence can't come from an entry's
        // flags.
        for (auto& w : t.ini.Warnings) w = {"a.wav", 1, true, true, false};
        t.d.FireWarning(event, 0, nullptr, 0);
        EXPECT_TRUE(t.sound.played.empty());
        EXPECT_TRUE(t.presenter.shown.empty());
    }
}

TEST(FireWarning, SettingsWithoutWarningListStaySilent) {
    Dispatcher t;
    // Undoes the resize of the constructor. Both events below are valid numbers, so FireWarning
    // has to notice the missing entries itself before it reads one.
    t.ini.Warnings.clear();
    t.d.FireWarning(kWarnTariffChange, 0, nullptr, 0);
    t.d.FireWarning(kWarnCostLimit, 0, nullptr, 0);
    EXPECT_TRUE(t.sound.played.empty());
    EXPECT_TRUE(t.presenter.shown.empty());
}

TEST(FireWarning, LimitTexts) {
    Dispatcher t;
    // The number means something else for each event: hundredths of the currency for 2, units for
    // 3, seconds for 4. So 3725 becomes 1 hour, 2 minutes and 5 seconds.
    t.entry(2) = {"", 1250, false, true, false};
    t.entry(3) = {"", 12, false, true, false};
    t.entry(4) = {"", 3725, false, true, false};
    t.entry(5) = {"", 600, false, true, false};
    t.d.FireWarning(2, 0, nullptr, 0);
    t.d.FireWarning(3, 0, nullptr, 0);
    t.d.FireWarning(4, 0, nullptr, 0);
    // The window shows this last argument and not the threshold of 600, which would read 00:10:00.
    // 89.5 lies between 89 and 90, and the even one, 90, gives 00:01:30.
    t.d.FireWarning(5, 0, nullptr, 89.5); // seconds left, rounded half to even
    ASSERT_EQ(t.presenter.shown.size(), 4u);
    EXPECT_EQ(t.presenter.shown[0].MoneyLabel, "12,50 €");
    EXPECT_EQ(t.presenter.shown[1].UnitLabel, "12 Einheit(en)");
    // Events 4 and 5 share page 2, so the labels and the font flag have to be set to suit the
    // event.
    const WarningView& time = t.presenter.shown[2];
    EXPECT_EQ(time.TimeLabel, "01:02:05 Stunden");
    EXPECT_EQ(time.TimeLabel1, "Sie haben soeben die Verbindungszeit von");
    EXPECT_FALSE(time.TimeLabel3TakesFontOfLabel2);
    const WarningView& free = t.presenter.shown[3];
    EXPECT_EQ(free.TimeLabel, "00:01:30 Stunden");
    EXPECT_EQ(free.TimeLabel1, "Von Ihren Providerfreistunden sind nur noch");
    EXPECT_EQ(free.TimeLabel2, "übrig.");
    EXPECT_EQ(free.TimeLabel3, "Nach Ablauf der Freistunden ist die Verbindung kostenpflichtig!");
    EXPECT_TRUE(free.TimeLabel3TakesFontOfLabel2);
}

TEST(FireWarning, CostWindowNeedsACurrencyBaseButTheSoundStillPlays) {
    Dispatcher t;
    // The entry below has sound and window switched on, so only this base of 0 can hold the window
    // back.
    t.ini.ExtendedCfg.CURRENCYBASE = 0;
    t.entry(2) = {"geld.wav", 500, true, true, false};
    t.d.FireWarning(2, 0, nullptr, 0);
    EXPECT_EQ(t.sound.played, std::vector<std::string>{"geld.wav"});
    EXPECT_TRUE(t.presenter.shown.empty());
}

TEST(BudgetPage, PercentReachedImpliedBudgetAndHints) {
    // The percentage reached is value plus extra, and the budget is worked back from it and the
    // amount. In the second row 37.50 at 75% implies a budget of 50.00, so the hint for 80% names
    // 40,00 €. In the first, 83.00 at 80 + 3 = 83% implies 100.00.
    struct Case {
        int value, extra;
        double amount;
        const char* label;
        const char* shown;
        const char* hints[4];
    } cases[] = {
        {80, 3, 83.0, "Sie haben soeben 83% des Monatsbudgets überschritten", "83,00 €",
         {"Warnung bei 88%\ndes Monatsbudgets\n(ca. 88,00 €).", "Warnung bei 93%\ndes Monatsbudgets\n(ca. 93,00 €).",
          "Warnung bei 98%\ndes Monatsbudgets\n(ca. 98,00 €).", "Warnung bei 103%\ndes Monatsbudgets\n(ca. 103,00 €)."}},
        {75, 0, 37.5, "Sie haben soeben 75% des Monatsbudgets überschritten", "37,50 €",
         {"Warnung bei 80%\ndes Monatsbudgets\n(ca. 40,00 €).", "Warnung bei 85%\ndes Monatsbudgets\n(ca. 42,50 €).",
          "Warnung bei 90%\ndes Monatsbudgets\n(ca. 45,00 €).", "Warnung bei 95%\ndes Monatsbudgets\n(ca. 47,50 €)."}},
    };
    for (const auto& c : cases) {
        Dispatcher t;
        t.entry(6) = {"", c.value, true, true, false};
        t.d.FireWarning(kWarnBudget, c.extra, nullptr, c.amount);
        ASSERT_EQ(t.presenter.shown.size(), 1u);
        const WarningView& v = t.presenter.shown[0];
        EXPECT_EQ(v.WarningMonthBudgetLabel, c.label);
        EXPECT_EQ(v.MonthBudgetValue, c.shown);
        // The four hints lie 5, 10, 15 and 20 points above the percentage reached, not above the
        // threshold: 83 gives 88, 93, 98 and 103.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.PercentHints[static_cast<std::size_t>(i)], c.hints[i]);
        EXPECT_EQ(t.budget.margin, c.extra) << "the window sets the margin to the points above the threshold";
    }
}

TEST(BudgetPage, NoWindowNoMarginChange) {
    Dispatcher t;
    t.entry(6) = {"", 80, true, false, false};
    t.d.FireWarning(kWarnBudget, 3, nullptr, 83.0);
    EXPECT_TRUE(t.presenter.shown.empty());
    // -1 is the fake's value before anyone sets a margin. The margin moves together with the
    // window, so a budget warning that only plays its sound leaves it alone.
    EXPECT_EQ(t.budget.margin, -1);
}

TEST(BudgetPage, ThresholdOfZeroGivesNoWindow) {
    Dispatcher t;
    t.entry(6) = {"b.wav", 0, true, true, false};
    // The percentage reached is 0 + 0 here, and no budget can be worked back from 10.00 at 0%. The
    // sound doesn't depend on that sum and is still played.
    t.d.FireWarning(kWarnBudget, 0, nullptr, 10.0);
    EXPECT_EQ(t.sound.played.size(), 1u);
    EXPECT_TRUE(t.presenter.shown.empty());
}

TEST(BudgetPage, ClosingChoiceMovesMarginAndWarnedFlag) {
    // A step above 0 sets the margin to the 3 points already passed plus the step, so 5 gives 8
    // and the next warning is due at 88%, and it clears Warned. Step 0 puts the margin back to 0
    // and leaves Warned set.
    struct Case {
        int step;
        int margin;
        bool warned;
    } cases[] = {{0, 0, true}, {5, 8, false}, {10, 13, false}, {15, 18, false}, {20, 23, false}};
    for (const auto& c : cases) {
        Dispatcher t;
        t.entry(6) = {"", 80, true, true, true};
        t.d.FireWarning(kWarnBudget, 3, nullptr, 83.0);
        ASSERT_NE(t.presenter.actions, nullptr);
        // The choice goes through the actions the presenter was given, as it would from a real
        // window. Opening the window had set the margin to 3, so none of the expected values can
        // be left over from that.
        t.presenter.actions->BudgetPageClosed(c.step);
        EXPECT_EQ(t.budget.margin, c.margin) << "step " << c.step;
        EXPECT_EQ(t.budget.loads, 1);
        EXPECT_EQ(t.entry(6).Warned, c.warned) << "step " << c.step;
    }
}

TEST(WarningActions, DisconnectAndClose) {
    Dispatcher t;
    EXPECT_TRUE(t.d.CanHangUp());
    // The result says whether the window may close, not whether a line was cut: it is false only
    // after a hang-up that failed.
    EXPECT_TRUE(t.d.Disconnect());
    EXPECT_EQ(t.connection.hangUps, 1);
    EXPECT_FALSE(t.d.CanHangUp());
    EXPECT_TRUE(t.d.Disconnect()) << "nothing to hang up: the window closes";
    EXPECT_EQ(t.connection.hangUps, 1);

    // The first hang-up ended the connection, so it has to be restored before a failing one can be
    // tried.
    t.connection.connected = true;
    t.connection.hangUpWorks = false;
    t.messages.expect("Die Verbindung konnte nicht getrennt werden!");
    EXPECT_FALSE(t.d.Disconnect()) << "a failed hang-up keeps the window";
    t.d.WarningWindowClosed();
    EXPECT_EQ(t.shell.taskbarHides, 1);
    EXPECT_TRUE(t.messages.done());
    EXPECT_EQ(t.messages.shown.at(0).kind, mkFehler);
    EXPECT_EQ(t.messages.shown.at(0).buttons, mbOK);
}

TEST(BandTexts, TelephoneAndProvider) {
    TIniEntries ini;
    THelpToolsClass texts(ini, {}); // German locale
    // The fields are units, seconds per unit, price and name. Without units the text gives seconds
    // and price, with one unit its length, and with 2 units and no length just the count. Seconds
    // get two decimals, the price keeps its own (0,062 or 0,0012), and an empty name leaves its
    // brackets standing.
    struct Case {
        TelephoneBandTextView band;
        const char* text;
    } phone[] = {
        {{1, 60, 0.06, "Mondschein"}, "1 TE u. á 60,00 Sek. (Mondschein)"},
        {{0, 90, 0.062, "Nebenzeit"}, "90,00 Sek./0,062 € (Nebenzeit)"},
        {{2, 0, 0.12, "Verbindungsentgelt"}, "2 Einheit(en) (Verbindungsentgelt)"},
        {{0, 1.5, 0.0012, ""}, "1,50 Sek./0,0012 € ()"},
        {{1, 240, 0.06, "Tag"}, "1 TE u. á 240,00 Sek. (Tag)"},
    };
    for (const auto& c : phone) EXPECT_EQ(TelephoneBandText(c.band, texts), c.text);
    EXPECT_EQ(ProviderBandText({60, 0.01, "Surf Flat"}, texts), "60,00 Sek./0,01 € (Surf Flat)");
    // Rounded to two decimals and written without a thousands separator.
    EXPECT_EQ(UnitLengthText(123456.789, texts), "123456,79");
}

TEST(BandTexts, TariffChangeWindowTakesThePairThatChanged) {
    Dispatcher t;
    // Both pairs are filled with different names, so a text made from the wrong pair would show.
    // ProviderChanged picks the pair: the telephone bands while it is unset, the provider bands
    // once it is 1.
    TTariffChangeData change;
    change.OldPhoneBand = {1, 60, 0.06, "Tag"};
    change.NewPhoneBand = {0, 90, 0.062, "Nacht"};
    change.OldProviderBand = {60, 0.01, "Alt"};
    // Two decimals would turn this price into 0,00, so all four have to reach the window.
    change.NewProviderBand = {1, 0.0002, "Neu"};
    t.d.FireWarning(kWarnTariffChange, 0, &change, 0);
    change.ProviderChanged = 1;
    t.d.FireWarning(kWarnTariffChange, 0, &change, 0);
    t.d.FireWarning(kWarnTariffChange, 0, nullptr, 0); // no data: no window
    ASSERT_EQ(t.presenter.shown.size(), 2u);
    EXPECT_EQ(t.presenter.shown[0].TariffChangeLabel,
              "So eben hat der Tarif gewechselt:\n\nAlte Gebühr: 1 TE u. á 60,00 Sek. (Tag)\n\n"
              "Neue Gebühr: 90,00 Sek./0,062 € (Nacht)");
    EXPECT_EQ(t.presenter.shown[1].TariffChangeLabel,
              "So eben hat der Tarif gewechselt:\n\nAlte Gebühr: 60,00 Sek./0,01 € (Alt)\n\n"
              "Neue Gebühr: 1,00 Sek./0,0002 € (Neu)");
}
