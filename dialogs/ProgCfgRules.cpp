/*
 * Turns the text of configuration fields into exact numbers and back, and keeps unwanted
 * characters out while the user types. Money goes through ScaledDecimal into integers, so
 * WarningMoneyValue can round without binary fractions; the readers answer bad text with an empty
 * optional instead of a message. Only the key filter that RefuseOtherKeys installs talks to the
 * user, and it judges single key presses, so the finished text still has to pass a reader.
 */
#include "dialogs/ProgCfgRules.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "dialogs/ProgMsgBox.h"
#include "platform/NumberRules.h"
#include "settings/Services.h"

namespace kalmora::progcfg {

// Collects whole and fraction digits apart, then pads the fraction: "2,125" with 4 decimals gives
// whole 2 and frac 125, padded to 1250, so 21250.
std::optional<std::int64_t> ScaledDecimal(const QString& text, int decimals) {
    const QString t = text.trimmed();
    std::int64_t whole = 0, frac = 0;
    int fracDigits = 0, digits = 0;
    bool afterSep = false, negative = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (i == 0 && c == u'-') {
            negative = true;
        } else if (c.isDigit()) {
            ++digits;
            if (!afterSep) {
                // Stops the number before it can overflow: whole stays below about 10^12, which
                // leaves room for four decimals in 64 bits.
                if (whole > 100000000000LL) return std::nullopt;
                whole = whole * 10 + c.digitValue();
            } else {
                if (++fracDigits > decimals) return std::nullopt;
                frac = frac * 10 + c.digitValue();
            }
        } else if ((c == u',' || c == u'.') && !afterSep) {
            afterSep = true;
        } else {
            return std::nullopt;
        }
    }
    // "-" or "," alone is refused here, while ",5" and "5," pass.
    if (digits == 0) return std::nullopt;
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    for (int i = fracDigits; i < decimals; ++i) frac *= 10;
    const std::int64_t v = whole * scale + frac;
    return negative ? -v : v;
}

std::optional<std::int32_t> WarningMoneyValue(const QString& text, std::int32_t currencyBase) {
    const auto scaled = ScaledDecimal(text, 4);
    if (!scaled) return std::nullopt;
    const std::int64_t n = *scaled * currencyBase; // ten-thousandths of a minor unit
    // 0,125 at base 100 is 125000, so q = 12 and r = 5000: a half, and q is even, so it stays 12.
    // For -0,125 the floor step gives q = -13 and r = 5000, and the odd q moves up to -12.
    std::int64_t q = n / 10000, r = n % 10000;
    if (r < 0) { // floor division for negative amounts
        r += 10000;
        --q;
    }
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (q > INT32_MAX || q < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(q);
}

QString WarningMoneyText(std::int32_t value, std::int32_t currencyBase, QChar decimalSeparator) {
    if (currencyBase <= 0) currencyBase = 100;
    QString s = QString::number(static_cast<double>(value) / currencyBase, 'f', 4);
    return s.replace(u'.', decimalSeparator);
}

std::optional<std::int64_t> IntegralOf(const QString& text) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return Round(v);
}

QString EventTimeText(std::int64_t seconds, QChar sep) {
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1").arg(seconds / 3600, 2, 10, QChar('0')) + sep +
           QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10, QChar('0')) + sep +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar('0'));
}

// Reads the pairs at positions 0, 3 and 6 and ignores what stands between them; " 5" counts as 5.
std::optional<std::int64_t> EventTimeSeconds(const QString& text) {
    if (text.size() != 8) return std::nullopt;
    std::int64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString p = text.mid(i * 3, 2).trimmed();
        parts[i] = p.toLongLong(&ok);
        if (!ok || p.isEmpty() || parts[i] < 0) return std::nullopt;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// `folder` is overwritten even when the text is refused. "/" is chopped to an empty text and "//"
// to "/", which is why both are tested at the end.
bool CheckDataFolder(const QString& typed, QString& folder) {
    folder = typed.trimmed();
    if (folder.isEmpty()) return true;
    if (!folder.startsWith(u'/')) return false;
    if (folder.endsWith(u'/')) folder.chop(1);
    return !folder.isEmpty() && folder != QStringLiteral("/");
}

namespace {

// Returning true from the filter swallows the key, so the field never sees a refused character.
class NumberKeys : public QObject {
public:
    NumberKeys(QObject* parent, IMessages* messages, char sep, bool digitsOnly)
        : QObject(parent), messages_(messages), sep_(sep), digitsOnly_(digitsOnly) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString t = key->text();
        // Arrow keys carry no text, Backspace carries a control character, and Ctrl or Alt mark
        // shortcuts; none of them types a character.
        if (t.isEmpty() || t[0].unicode() < 0x20 || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false; // editing and moving keys
        const QChar c = t[0];
        if (c.isDigit()) return false;
        if (!digitsOnly_ && (c == u'.' || c == QChar(sep_))) return false;
        const std::string text = digitsOnly_ ? std::string("Nur Ziffern von \"0\" .. \"9\" erlaubt!")
                                             : "Nur Ziffern von \"0\" .. \"9\" und \"" + std::string(1, sep_) +
                                                   "\" erlaubt!";
        MessagesOr(messages_).ProgMsgBox(text, "", mkFehler, mbOK);
        return true;
    }

private:
    IMessages* messages_;
    char sep_;
    bool digitsOnly_;
};

} // namespace

void RefuseOtherKeys(QWidget* field, IMessages* messages, char decimalSeparator, bool digitsOnly) {
    // The field is the filter's parent and deletes it. `messages` is only pointed to, so it must
    // outlive the field unless it is null.
    field->installEventFilter(new NumberKeys(field, messages, decimalSeparator, digitsOnly));
}

} // namespace kalmora::progcfg
