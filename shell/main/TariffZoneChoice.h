#pragma once
// Choosing the tariff zone that prices the next (or the running) connection, from the zone
// menu, the zone dialog or least-cost routing; the help contents; and the context-help mode,
// in which the next click on a control opens that control's help.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/main/ShellContext.h"


namespace kalmora {

class IHelp;

inline constexpr const char* kZoneSetFailed = "Fehler beim Setzen der Tarifinformationen!";
inline constexpr const char* kSegmentsReset =
    "Durch das Ändern der Tarifzone wurden die derzeit aufgelaufenen Kosten für die (teilweise) Verwendung der "
    "ISDN Kanalbündelung zurückgesetzt!";

class TariffZoneChoice : public QObject {
    Q_OBJECT
public:
    enum class Sender { Menu, LeastCostRouting };

    TariffZoneChoice(ShellContext& ctx, IHelp* help);

    // The zone dialog: the current structure and zone names in, the choice out; false = cancelled.
    std::function<bool(std::string& structure, std::string& zone)> chooseZone;
    // Recomposes the idle cost text.
    std::function<void()> updateCostText;

    // Makes a pair current; false when it could not be set (after its message).
    bool SelectTariffZone(std::int32_t structure, std::int32_t zone, Sender sender, bool force);
    // At start-up, once the zone menu is built: the zone of the last session (when it is to be
    // recalled), then that of the start values; otherwise the zone the data check made current.
    // Selected as the menu selects it, so the zone has its tick and CityWeekend and CityPlus are
    // ticked only in their own zone.
    void SelectStartZone();
    void Tarifstrukturwhlen1Click();
    void TarifItemClick(std::int32_t structure, std::int32_t zone);
    void CurrRateLabelClick();
    void Inhalt1Click();
    void ContextHelpBtnClick();
    bool InContextHelp() const { return contextHelp_; }
    void setHelp(IHelp* help) { help_ = help; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveContextHelp();

    ShellContext& ctx_;
    IHelp* help_;
    bool contextHelp_ = false;
};

} // namespace kalmora
