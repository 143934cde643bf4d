#pragma once
// The export files of stored connections: the tab-separated text file (Windows or DOS character
// set), the dBase III table, and the lines handed to the office export. Every file is written
// through a QSaveFile: it appears whole or not at all, and is the user's alone (0600).

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/THelpToolsClass.h"
#include "settings/TelTypes.h"

class QIODevice;

namespace kalmora::reports {

inline constexpr const char* ExportFailedText = "Der Export ist fehlgeschlagen! Konnte Datei nicht speichern!";
inline constexpr const char* NoExportDataText = "Es sind keine Daten vorhanden, die exportiert werden könnten!";
inline constexpr const char* DbfTemplateMissingText = "Kann dBase Resource nicht finden!";
// Where the header template of the dBase table lies among the program's resources.
inline constexpr const char* DbfTemplateResource = ":/DBASE";

struct ExportFormats {
    LocaleFormats Locale;
    // The name of a category id; empty for none. Unset: every entry is without category.
    std::function<std::string(std::uint8_t id)> CategoryName;
};

// Windows-1252 ("Ansi/Windows") or code page 850 ("OEM/DOS").
enum class ExportCharset { Ansi, Oem };
enum class OfficeTarget { Excel, Word };

inline constexpr int ExportFieldCount = 15;
using ExportFieldTexts = std::array<std::string, ExportFieldCount>;

// The 15 fields of an entry in export order, as UTF-8 text: user, date, start, end, duration,
// medium, zone, band, units, charge, utilisation, provider units, provider charge, target,
// category. The charges carry the currency sign when `withCurrency`.
ExportFieldTexts ExportFields(const TConnectionRecord& record, const ExportFormats& formats, bool withCurrency);

// A time of day from seconds: two-digit hours, minutes and seconds with the locale's separator,
// a negative value counted from the day's end, 24 hours written as 0.
std::string ExportTimeText(const LocaleFormats& locale, std::int64_t seconds);

// Appends one line of the text file: the fields joined by tabs, the whole line in the character
// set, ended by CR LF.
void AppendTextLine(std::string& out, const TConnectionRecord& record, const ExportFormats& formats,
                    ExportCharset charset);
// One line for Excel or Word (UTF-8, without line end); Word gets " " for an empty category.
std::string OfficeLine(const TConnectionRecord& record, const ExportFormats& formats, OfficeTarget target);

// The gauge of a running export, 0..100; the caller may let the user interface breathe in it.
using ExportProgress = std::function<void(int percent)>;

// Writes the text file in one piece. False when it could not be written; no file is left then.
bool WriteTextExport(const QString& file, const std::vector<TConnectionRecord>& records,
                     const ExportFormats& formats, ExportCharset charset, const ExportProgress& progress = {});

// ---- dBase III -------------------------------------------------------------------------------

inline constexpr int DbfHeaderLength = 513;
inline constexpr int DbfRecordLength = 1514;
inline constexpr int DbfTemplateLength = 516;
// The header byte that names the code page of the text fields (the language driver), and its
// value for code page 850, in which the text fields are written.
inline constexpr int DbfLanguageDriverByte = 29;
inline constexpr unsigned char DbfCodePage850 = 0x02;

struct ExportDate {
    int Year = 2000, Month = 1, Day = 1;
};

// The header template (516 bytes); nullopt when it cannot be read or is not a template.
std::optional<QByteArray> LoadDbfTemplate(const QString& path = QString::fromLatin1(DbfTemplateResource));

// One record as the table holds it: the blank of a kept record and the 15 fields (1514 bytes).
// Text fields are cut and padded to their length and written in code page 850; numbers are
// right-aligned, and one too wide for its field fills it with "*".
void DbfRecord(const TConnectionRecord& record, const ExportFormats& formats, std::string& out);

// Writes the table to `out` as it goes: the header (the template with the date, the count and the
// code page), the records, the end mark 0x1A. False at the first failed write.
class DbfWriter {
public:
    DbfWriter(QIODevice& out, const ExportFormats& formats) : out_(out), formats_(formats) {}
    bool Begin(const QByteArray& templ, ExportDate date, std::uint32_t count);
    bool Add(const TConnectionRecord& record);
    bool Finish();

private:
    bool flush();
    QIODevice& out_;
    const ExportFormats& formats_;
    std::string buffer_, record_;
};

enum class DbfResult { Written, NoTemplate, Failed };
// The whole dBase export: NoTemplate without a usable template, Failed when the file could not be
// written (no file is left then).
DbfResult WriteDbfExport(const QString& file, const std::vector<TConnectionRecord>& records,
                         const ExportFormats& formats, ExportDate date, const ExportProgress& progress = {},
                         const QString& templatePath = QString::fromLatin1(DbfTemplateResource));

} // namespace kalmora::reports
