#include "engine/ProviderCost.h"

#include <algorithm>
#include <cmath>

#include "platform/NumberRules.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

int FindBandIn(const ProviderBandList& bands, std::int32_t second) {
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i].From <= second && second <= bands[i].To) return static_cast<int>(i);
    return -1;
}

namespace {

// Unit lengths and timing steps the walk can count in: at least a thousandth of a second (a
// day's units stay countable) and at most two days (every position stays a second of the
// connection's two days).
constexpr double kShortestStep = 1e-3;
constexpr double kLongestStep = 2 * 86400.0;
bool Countable(double seconds) { return seconds >= kShortestStep && seconds <= kLongestStep; }

// The walk's working state.
struct Walk {
    const ProviderCostInput& in;
    double C = 0, D = 0;
    int F = 1;
    bool S = false;
    std::int64_t A = 0, U = 0;
    std::int64_t units = 0;
    double T = -1, L = -1;
    std::int64_t s = 0;
    bool limit = false;

    void raiseF() {
        if (S && F == 1) F = 2;
    }
    bool isFree(const std::string& date, double Q) const {
        return (A - U) != 0 && (!in.InFreeHoursRange || in.InFreeHoursRange(date, static_cast<std::int32_t>(Round(Q))));
    }

    // n whole units of a band.
    void priceWholeUnits(std::int64_t n, double u, double p, bool free) {
        if (!free) {
            raiseF();
            C += static_cast<double>(n) * p;
            return;
        }
        double left = static_cast<double>(A - U);
        double covered = u * static_cast<double>(n) * F;
        if (left > covered) {
            U += Round(covered);
            if (S) D += static_cast<double>(n) * p;
        } else {
            double r = (static_cast<double>(F * n) - left / u) / F;
            U = A;
            if (r > 0) {
                raiseF();
                C += Int(r) * p;
            } else if (r == 0) {
                if (S) D += static_cast<double>(n) * p;
            }
        }
    }

    // The started unit: billed seconds b, price c.
    void priceStartedUnit(double u, double p, bool free) {
        double b = s > 0 ? static_cast<double>(s) * T : u;
        double c = s > 0 ? p / u * T * static_cast<double>(s) : p;
        if (!free) {
            raiseF();
            C += c;
            return;
        }
        double left = static_cast<double>(A - U);
        if (left > F * b) {
            U += Round(F * b);
            if (S) D += c;
        } else if (left == F * b) {
            U = A;
            if (S) D += c;
        } else {
            U = A;
            raiseF();
            if (F == 2) C += c / F;
        }
    }

    // After every step: stop charging at the monthly cost limit.
    void checkLimit(double u, double p) {
        double M = in.MonthCosts;
        if (L == -1 || M == -1 || M + F * C < L) return;
        if (M + F * C == L) {
            limit = true;
            return;
        }
        if (p > 0 && F * C > 0 && M + F * C > L) {
            // Take back the units above the limit: as many as bring the month to the limit or
            // the costs to 0, whichever comes first. Counted, not stepped, when the count is large
            // or the price too small to move the sum when taken back one unit at a time.
            const double toLimit = std::ceil((M + F * C - L) / (F * p));
            const double toZero = std::ceil(C / p);
            const double k = std::max(1.0, std::min(toLimit, toZero));
            if (k > 1000 || C - p == C) {
                C -= k * p;
                units -= static_cast<std::int64_t>(k);
            } else {
                while (F * C > 0 && M + F * C > L) {
                    C -= p;
                    --units;
                }
            }
        }
        if (M + F * C < L) {
            ++units;
            if (T > 0 && s > 0) {
                C += p / u * T;
            } else if (T <= 0) {
                C += p;
            } else if (p > 0) {
                // A timing step applies but the last step was whole units: charge the steps
                // that bring the month to the limit, at least one, at most one unit's worth.
                double stepPrice = p / u * T;
                double need = L - (M + F * C);
                double k = std::ceil(need / (F * stepPrice));
                double maxSteps = std::ceil(u / T);
                k = std::clamp(k, 1.0, std::max(1.0, maxSteps));
                C += k * stepPrice;
            }
        }
        limit = true;
    }
};

} // namespace

ProviderCostResult WalkProviderCosts(const ProviderCostInput& in) {
    ProviderCostResult res;
    const TProviderOptions& opt = *in.Options;
    Walk w{in};
    w.F = (in.Bundling && in.DoubleWhenBundled && !opt.ISDNDoubleCosts) ? 2 : 1;
    w.S = opt.ISDNDoubleCosts && (in.Bundling || in.SecondChannel);
    w.A = in.FreeAvailable;

    std::int32_t E = in.EndSecond;
    bool crosses = false;
    if (in.StartSecond > in.EndSecond) {
        E = in.EndSecond + 86400;
        crosses = true;
    }
    if (std::abs(E - in.StartSecond) > 86399) {
        E = in.StartSecond;
        crosses = false;
    }
    res.EffectiveEnd = E;

    ProviderBandList bands = in.BandsOfDay ? in.BandsOfDay(in.StartDate) : ProviderBandList{};
    int band = FindBandIn(bands, in.StartSecond);
    w.L = in.CostLimit;
    // A timing step the walk cannot count in is no timing step.
    w.T = in.Timing > 0 && !Countable(in.Timing) ? -1 : in.Timing;

    if (w.L != -1 && in.MonthCosts != -1 && in.MonthCosts >= w.L) {
        res.LimitReached = true;
        return res;
    }
    res.Bands = bands;
    res.BandIndex = band;
    if (band < 0 || !Countable(bands[band].UnitLength)) {
        res.Ok = false;
        return res;
    }

    double P = in.StartSecond;
    std::string date = in.StartDate;
    bool changedDay = false;
    double lastUnitLength = bands[band].UnitLength;
    while (band >= 0 && Int(P) < E && Int(P) <= bands[band].To && !w.limit) {
        const ProviderBand& cur = bands[band];
        lastUnitLength = cur.UnitLength;
        const double u = cur.UnitLength;
        const double p = cur.UnitPrice;
        if (!Countable(u)) break; // a band of no (or no countable) length cannot be walked

        // Whole units up to the band's end or the connection's end.
        double B = cur.To < E ? cur.To : E;
        std::int64_t n = Trunc((B - P) / u);
        w.units += n;
        const double Q = P;
        P += static_cast<double>(n) * u;
        const bool free = p > 0 && w.isFree(date, Q);
        if (p > 0 && n > 0) w.priceWholeUnits(n, u, p, free);

        // The started unit, in timing steps when the connection ends inside it.
        w.s = 0;
        if (n < 1) {
            w.units += 1;
            if (w.T > 0 && E < P + u) {
                w.s = Ceil((u - std::abs(static_cast<double>(Round(E - P - u)))) / w.T);
                // The position always moves on, by at least one second.
                if (static_cast<double>(w.s) * w.T < 1) w.s = std::max<std::int64_t>(1, Ceil(1.0 / w.T));
                P += static_cast<double>(w.s) * w.T;
            } else {
                P += u;
            }
            if (p > 0) w.priceStartedUnit(u, p, free);
        }

        w.checkLimit(u, p);
        if (w.limit) break;

        // Day and band change.
        if (Int(P) > 86399) {
            if (crosses && !changedDay) {
                changedDay = true;
                P -= 86400;
                E -= 86400;
                bands = in.BandsOfDay ? in.BandsOfDay(in.NextDate) : ProviderBandList{};
                date = in.NextDate;
                if (in.FreeNextPeriod != -1) {
                    res.FreeUsedBeforeMidnight = static_cast<std::int32_t>(w.U);
                    w.A += in.FreeNextPeriod;
                }
                band = FindBandIn(bands, static_cast<std::int32_t>(Int(P)));
            } else {
                break;
            }
        } else if (Int(P) > bands[band].To && Int(P) < E) {
            band = FindBandIn(bands, static_cast<std::int32_t>(Int(P)));
        }
    }

    const ProviderBand* current = band >= 0 ? &bands[band] : nullptr;
    if (w.limit) {
        res.SecondsLeft = -99;
    } else if (current && static_cast<double>(E) == P) {
        res.SecondsLeft = static_cast<std::int32_t>(Round(current->UnitLength));
    } else {
        res.SecondsLeft = static_cast<std::int32_t>(Round(std::abs(E - P)));
    }
    if (current) res.DisplayName = THelpToolsClass::UnderscoreToSpace(current->ProviderName);
    if (w.T > 0 && w.T < 59) res.SecondsLeft = -99;
    if (current && res.SecondsLeft != -99 && current->UnitLength > 0) {
        // Also with a timing step of 59 seconds or more: the share of the current unit not yet used.
        std::int64_t pc = Round(std::abs(static_cast<double>(res.SecondsLeft)) / current->UnitLength * 100);
        res.Percent = static_cast<std::int32_t>(std::clamp<std::int64_t>(pc, 0, 100));
    }
    if (opt.FreeHoursCosts > 0) {
        // Without a current band (the walk stopped at a gap) the last band walked gives the unit.
        double basis = current ? current->UnitLength : lastUnitLength;
        if (basis > 0) w.C += static_cast<double>(w.U) / basis * opt.FreeHoursCosts / w.F;
    }
    res.Total = opt.BaseConnectPrice * w.F + w.F * w.C + w.D;
    res.SingleChannel = opt.BaseConnectPrice + w.C;
    res.Units = static_cast<std::int32_t>(w.units * w.F);
    res.FreeUsed = static_cast<std::int32_t>(w.U);
    res.LimitReached = w.limit;
    return res;
}

} // namespace kalmora
