#pragma once
// The field rules of the configuration dialogs that need no window: exact money values of the
// warning events, event times, the data-folder rule and whole numbers from edits.

#include <QString>

class QWidget;

#include <cstdint>
#include <optional>

namespace kalmora {
class IMessages;
}

namespace kalmora::progcfg {

// A decimal text ("2,125", "2.375", "12") with at most `decimals` places, scaled by 10^decimals,
// exactly; either separator is read. Nothing for an empty text or one that is not a number.
std::optional<std::int64_t> ScaledDecimal(const QString& text, int decimals);

// A warning's money value: the edit's amount (at most 4 decimals) times `currencyBase`, made
// integral with halves to the even neighbour, computed in decimal: 0,575 at base 100 is 58.
std::optional<std::int32_t> WarningMoneyValue(const QString& text, std::int32_t currencyBase);
// The amount a stored money value stands for, with four decimals and the separator.
QString WarningMoneyText(std::int32_t value, std::int32_t currencyBase, QChar decimalSeparator);

// A number edit's text made integral (nearest, halves to even); nothing when it is no number.
std::optional<std::int64_t> IntegralOf(const QString& text);

// Seconds as two-digit hours (more digits when needed), minutes and seconds joined by `sep`.
QString EventTimeText(std::int64_t seconds, QChar sep);
// "HH?MM?SS" (8 characters): the seconds it stands for; nothing when a part is not a number.
// Parts are not range-checked (75 minutes count as 75 minutes).
std::optional<std::int64_t> EventTimeSeconds(const QString& text);

// The data folder typed by the user: blanks at both ends removed, an empty text accepted (the
// default folder); otherwise an absolute path other than "/", one trailing "/" removed. False
// when the text is refused.
bool CheckDataFolder(const QString& typed, QString& folder);
inline constexpr const char* kDataFolderMessage = "Bitte geben Sie den Ordner als absoluten Pfad an.";

// A number field lets through digits (and, unless `digitsOnly`, "." and the decimal separator)
// and the editing keys; any other character is refused with the message of the field's kind.
void RefuseOtherKeys(QWidget* field, IMessages* messages, char decimalSeparator, bool digitsOnly);

} // namespace kalmora::progcfg
