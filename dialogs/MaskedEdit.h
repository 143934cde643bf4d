#pragma once
// Masked date edits and the Enter key that moves on: what the report dialogs share.
//
// A date edit holds day, month and four-digit year separated by the locale's date separator,
// blanks for digits not typed yet ("  .  .    " when empty); its text is always 10 characters.

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace kalmora {

// Gives the edit the date mask with the separator; optional digits, blank as the empty sign. A
// masked edit is kept wide enough for its whole text at its font (also for the time mask).
void SetDateMask(QLineEdit* edit, char separator);
// Gives the edit the time mask "hh:mm:ss" with the separator: the first hour digit optional, the
// others required (`allDigitsOptional`: every digit optional), blank as the empty sign; always 8
// characters shown.
void SetTimeMask(QLineEdit* edit, char separator, bool allDigitsOptional = false);
// The edit's text as shown, blanks included.
QString MaskedText(const QLineEdit* edit);
// Reads "dd?mm?yyyy" (the separator at positions 2 and 5): true for a real calendar day with a
// year of four digits (1000 and later); blanks and other characters make it false.
bool ReadDateText(const QString& text, char separator, int& day, int& month, int& year);
// The date as two-digit day and month and the year, joined by the separator.
QString DateText(int day, int month, int year, char separator);

// (SetTimeMask also serves hours edits: "  :  :  " when empty, always 8 characters shown.)
// Reads "hh?mm?ss" (parts at 0-1, 3-4 and 6-7; leading blanks allowed in a part) into seconds;
// minutes and seconds are not limited to 59. False when the text is shorter or a part is no number.
bool ReadHoursText(const QString& text, long long& seconds);

// Swallows Enter and Return on the watched controls and moves the focus on, as Tab would.
class EnterKeyFilter : public QObject {
public:
    explicit EnterKeyFilter(QObject* parent) : QObject(parent) {}
    void watch(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kalmora
