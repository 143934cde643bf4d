/*
 * Masks date and time edits, converts between their text and numbers, and turns Enter into a focus
 * move. The mask setters fix each part at a known position and attach a MaskWidth, which
 * recomputes the minimum width on font or style changes. MaskedText hands over the shown text, and
 * the readers cut it by position, so they depend on blanks still being in place. DateText goes the
 * other way and builds text that ReadDateText accepts for a valid four-digit year.
 */
#include "dialogs/MaskedEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "dialogs/FieldKeys.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {
// A separator that the mask language reads as a sign of its own is escaped.
QString maskSeparator(char separator) {
    // A '.' or ':' passes unchanged, while '#' becomes "\#"; unescaped, it would open an input
    // position instead of showing a fixed sign.
    QString sep{QChar(separator)};
    if (QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\").contains(sep)) sep.prepend(QChar('\\'));
    return sep;
}
// Keeps a masked edit at least as wide as its whole text (each digit as wide as the widest) at
// the edit's font, also after the window's font is applied.
class MaskWidth : public QObject {
public:
    // The edit is the parent, so this object and its filter live exactly as long as the edit and
    // nobody has to keep the pointer.
    MaskWidth(QLineEdit* edit, QString sample) : QObject(edit), edit_(edit), sample_(std::move(sample)) {
        edit->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) apply();
        // False lets the edit handle the change itself as well.
        return false;
    }

private:
    void apply() {
        const QFontMetrics fm = edit_->fontMetrics();
        // Digits may differ in width in a proportional font, so the sample is measured with the
        // widest one; if that is 8, "00.00.0000" is measured as "88.88.8888".
        QChar widest(u'0');
        for (char16_t d = u'1'; d <= u'9'; ++d)
            if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest)) widest = QChar(d);
        QString text = sample_;
        for (QChar& c : text)
            if (c.isDigit()) c = widest;
        QStyleOptionFrame opt;
        opt.initFrom(edit_);
        opt.lineWidth = edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit_);
        opt.state |= QStyle::State_Sunken;
        const QMargins margins = edit_->textMargins();
        // The line edit keeps two pixels beside its text on each side and one for the cursor.
        const QSize inner(fm.horizontalAdvance(text) + 2 * 2 + 1 + margins.left() + margins.right(), fm.height());
        // The style adds its frame around the inner size, which is why the option carries the
        // frame width and sunken state.
        edit_->setMinimumWidth(edit_->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, inner, edit_).width());
    }

    QLineEdit* edit_;
    QString sample_;
};

} // namespace

void SetDateMask(QLineEdit* edit, char separator) {
    const QString sep = maskSeparator(separator);
    edit->setInputMask(QStringLiteral("00") + sep + QStringLiteral("00") + sep + QStringLiteral("0000; "));
    edit->setMaxLength(10);
    const QString shown{QChar(separator)};
    // The sample takes the plain separator, because an escaping backslash is never shown and would
    // make the edit too wide.
    new MaskWidth(edit, QStringLiteral("00") + shown + QStringLiteral("00") + shown + QStringLiteral("0000"));
}

void SetTimeMask(QLineEdit* edit, char separator, bool allDigitsOptional) {
    const QString sep = maskSeparator(separator);
    // In a mask '0' is an optional digit and '9' a required one, so "09" accepts " 7" as an hour.
    const QString hh = allDigitsOptional ? QStringLiteral("00") : QStringLiteral("09");
    const QString two = allDigitsOptional ? QStringLiteral("00") : QStringLiteral("99");
    edit->setInputMask(hh + sep + two + sep + two + QStringLiteral("; "));
    edit->setMaxLength(8);
    const QString shown{QChar(separator)};
    new MaskWidth(edit, QStringLiteral("00") + shown + QStringLiteral("00") + shown + QStringLiteral("00"));
}

bool ReadHoursText(const QString& text, long long& seconds) {
    // Blanks count towards the length, so an empty edit passes here and fails below on its first
    // part. `seconds` is written only on success.
    if (text.size() < 8) return false;
    long long parts[3] = {};
    const QString pieces[3] = {text.mid(0, 2), text.mid(3, 2), text.right(2)};
    for (int i = 0; i < 3; ++i) {
        QString p = pieces[i];
        while (p.startsWith(QChar(' '))) p.remove(0, 1);
        if (p.isEmpty()) return false;
        for (QChar c : p)
            if (c < QChar('0') || c > QChar('9')) return false;
        parts[i] = p.toLongLong();
    }
    // " 9:05:00" gives 9 * 3600 + 5 * 60 = 32700, and "12:75:00" gives 47700.
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

// text() would drop the blanks and shift the parts; displayText() keeps them.
QString MaskedText(const QLineEdit* edit) { return edit->displayText(); }

bool ReadDateText(const QString& text, char separator, int& day, int& month, int& year) {
    if (text.size() != 10 || text[2] != QChar(separator) || text[5] != QChar(separator)) return false;
    bool okD = false, okM = false, okY = false;
    const QString d = text.mid(0, 2), m = text.mid(3, 2), y = text.mid(6, 4);
    for (const QString* part : {&d, &m, &y})
        for (QChar c : *part)
            if (!c.isDigit()) return false;
    // The outputs are written before the range checks, so they may have changed even when the
    // result is false, as with "31.02.2024".
    day = d.toInt(&okD);
    month = m.toInt(&okM);
    year = y.toInt(&okY);
    if (!okD || !okM || !okY || year < 1000) return false;
    // The month is checked first, so DaysInMonth is asked only about months 1 to 12.
    return month >= 1 && month <= 12 && day >= 1 && day <= THelpToolsClass::DaysInMonth(year, month);
}

QString DateText(int day, int month, int year, char separator) {
    const QChar sep(separator);
    return QStringLiteral("%1").arg(day, 2, 10, QChar('0')) + sep + QStringLiteral("%1").arg(month, 2, 10, QChar('0')) +
           sep + QString::number(year);
}

void EnterKeyFilter::watch(QWidget* control) { control->installEventFilter(this); }

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto* w = qobject_cast<QWidget*>(watched)) FocusNextControl(w);
            // Consuming the key keeps it from reaching the dialog, where Enter would press the
            // default button.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kalmora
