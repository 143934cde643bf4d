#pragma once
// The recalculation of a billing month: every stored entry of the logged-on user in that month
// is priced again with the tariffs loaded now and written back; the CityPlus balances and the
// providers' free time of the month are put back and booked anew, the used budget corrected.
//
// It runs without a window: messages go through the engine's message box, the number prompt of
// the lead-time question through InputQuery, the gauge through IProgress. The run holds the file
// layer's Walk: work that reaches the stored connections from a timer or an answer while its
// progress window or a question lets the event loop run waits until it has ended.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/TCalcFileIO.h"

namespace kalmora {

// The connection defaults' lead time of a target and user; NoOwnLeadTime when they hold none.
class ILeadTimes {
public:
    static constexpr std::int32_t NoOwnLeadTime = static_cast<std::int32_t>(0x80000001u);
    virtual ~ILeadTimes() = default;
    virtual std::int32_t GetLeadTime(const std::string& target, const std::string& user) = 0;
};

class TRecalculation {
public:
    // `leadTimes` may be null (no connection defaults: the setting CT for every target).
    TRecalculation(TCalcFileIO& engine, ILeadTimes* leadTimes, IProgress* progress = nullptr);

    // The input prompt: caption, text, the value shown at first; false when cancelled.
    std::function<bool(const std::string& caption, const std::string& text, std::string& value)> InputQuery;

    // Month 1 to 12; a month or year of 0 changes nothing. False when the run ended early.
    bool RecalculateMonth(int month, int year);
    // The lead time of the connection defaults, or the setting CT.
    std::int32_t GetEntryLeadTime(const std::string& target, const std::string& user);

private:
    enum class Outcome { Written, Skipped, Stop };
    bool run(int month, int year);
    void resetCityPlus(int month, int year, const std::string& user);
    Outcome recalculate(const TConnectionRecord& entry, const std::string& user);
    void message(const std::string& text, int kind, const std::string& caption = {});
    bool askLeadTime(std::int32_t serial, std::int32_t duration, std::int32_t& lead, std::int32_t& end);

    TCalcFileIO& e_;
    ILeadTimes* leadTimes_;
    IProgress* progress_;
};

} // namespace kalmora
