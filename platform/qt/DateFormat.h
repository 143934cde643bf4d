#pragma once
// The short-date format of the program's date texts: the desktop's, with a four-digit year.

#include <QString>

class QDateTime;

namespace kalmora {

// A short-date format with a two-digit year gets a four-digit one ("dd.MM.yy" → "dd.MM.yyyy").
QString FourDigitYearDateFormat(const QString& format);

// The program's short-date format. Until the program sets it at its start, the desktop's short
// format with a four-digit year.
void SetProgramShortDateFormat(const QString& format);
QString ProgramShortDateFormat();

// A moment as the desktop writes a short date and time, with the program's four-digit year.
QString ShortDateTimeText(const QDateTime& moment);

} // namespace kalmora
