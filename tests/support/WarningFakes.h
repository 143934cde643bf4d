#pragma once
// Fakes around the warning dispatcher (header-only): sound, presenter, budget layer, connection,
// and the money and duration texts of a German locale.

#include <cstdio>
#include <string>
#include <vector>

#include "settings/FireWarning.h"
#include "settings/WarningModel.h"

namespace kalmora::test {

class RecordingSound : public ISound {
public:
    void play(const std::string& name) override { played.push_back(name); }
    void beep() override { played.push_back("<beep>"); }
    std::vector<std::string> played;
};

class RecordingPresenter : public IWarningPresenter {
public:
    void ShowWarning(const WarningView& view, IWarningActions& a) override {
        shown.push_back(view);
        actions = &a;
    }
    std::vector<WarningView> shown;
    IWarningActions* actions = nullptr;
};

class FakeBudget : public IBudgetWarningState {
public:
    std::int32_t WarningMargin() const override { return margin; }
    void SetWarningMargin(std::int32_t m) override { margin = m; }
    void LoadBudgetStateNow() override { ++loads; }
    std::int32_t margin = -1;
    int loads = 0;
};

class FakeConnection : public IConnectionControl {
public:
    bool IsConnected() override { return connected; }
    bool HangUp() override {
        ++hangUps;
        if (hangUpWorks) connected = false;
        return hangUpWorks;
    }
    bool connected = true, hangUpWorks = true;
    int hangUps = 0;
};

// Amounts as a German locale writes them: "1.234,50 €", "0,0620 €" with trailing zeros cut to
// two decimals, durations "01:02:05 Stunden".
class GermanWarningTexts : public IWarningTexts {
public:
    std::string MoneyText(double amount) const override { return comma(fixed(amount, 2)) + " €"; }
    std::string HoursText(std::int64_t s) const override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld Stunden", static_cast<long long>(s / 3600),
                      static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
        return buf;
    }
    std::string CostText4(double amount) const override {
        std::string t = fixed(amount, 4);
        for (int i = 0; i < 2 && t.back() == '0'; ++i) t.pop_back();
        return comma(t) + " €";
    }
    std::string DecimalSeparator() const override { return ","; }

private:
    static std::string fixed(double v, int decimals) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return buf;
    }
    static std::string comma(std::string t) {
        if (auto p = t.find('.'); p != std::string::npos) t[p] = ',';
        return t;
    }
};

} // namespace kalmora::test
