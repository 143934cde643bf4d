/*
 * Converts numbers to and from the locale-free text that both settings stores keep, and passes
 * their plain messages on when a message object is set.
 */
#include "settings/TSettingsStore.h"

#include <charconv>
#include <cmath>

#include "platform/Blanks.h"
#include "settings/Services.h"

namespace kalmora {

std::optional<std::int32_t> TSettingsStore::ParseInteger(std::string_view text) {
    text = blanks::trim(text);
    // from_chars takes a minus sign but no plus, so one leading plus is dropped here: "+12" gives
    // 12.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    // The parse must reach the end of the text, so "12x" is refused, and so is 2147483648, one
    // above the 32-bit range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> TSettingsStore::ParseFloat(std::string_view text) {
    text = blanks::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    // Only decimal forms: digits, one point, an exponent; no "inf", "nan" or hexadecimal.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string TSettingsStore::FixedText(double value, int decimals) {
    // The largest finite double has 309 digits before the point; with sign, point and five
    // decimals that makes 316 characters, so 400 is enough.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

void TSettingsStore::ShowPlainMessage(const std::string& text) {
    if (Messages) Messages->ProgMsgBox(text, "", -1, mbOK);
}

} // namespace kalmora
