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

// Gives the edit the date mask with the separator; optional digits, blank as the empty sign.
void SetDateMask(QLineEdit* edit, char separator);
// Gives the edit the time mask "hh:mm:ss" with the separator (8 characters, blanks for digits
// not typed yet).
void SetTimeMask(QLineEdit* edit, char separator);
// The edit's text as shown, blanks included.
QString MaskedText(const QLineEdit* edit);
// Reads "dd?mm?yyyy" (the separator at positions 2 and 5): true for a real calendar day with a
// year of four digits (1000 and later); blanks and other characters make it false.
bool ReadDateText(const QString& text, char separator, int& day, int& month, int& year);
// The date as two-digit day and month and the year, joined by the separator.
QString DateText(int day, int month, int year, char separator);

// Swallows Enter and Return on the watched controls and moves the focus on, as Tab would.
class EnterKeyFilter : public QObject {
public:
    explicit EnterKeyFilter(QObject* parent) : QObject(parent) {}
    void watch(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kalmora
