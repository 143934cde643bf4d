#pragma once
// The HTML bill: three template files ("monatsab.htm", "zusammen.htm", "kateg.htm") whose
// $NAME$ placeholders are filled and whose commented sections are cut or repeated, joined into
// one document. Every value filled in is HTML-escaped and its "$" written "&#36;", so a name
// can neither change the markup nor capture a later placeholder.

#include <functional>
#include <string>

#include "reports/BillModel.h"
#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

inline constexpr const char* TemplateLoadError =
    "Fehler beim Laden der HTML-Vorlage. Stellen Sie sicher, dass sich die Dateien monatsab.htm, zusammen.htm "
    "und kateg.htm im Programmverzeichnis befinden.";
inline constexpr const char* TemplateErrorDocument = "<h1>FEHLER: Kann HTML Vorlage nicht öffnen.</h1>";
inline constexpr const char* PageBreak = "<p>&nbsp;</p><p style=\"page-break-after:always\">&nbsp;</p>";

// Page kinds: 0 telephone charges, 1 provider charges, 2 summary, 99 categories.
std::string TemplateFileName(int kind);

// The text operations of the templates.
std::string ReplaceTag(const std::string& tag, const std::string& text, const std::string& value);
std::string RemoveSection(const std::string& start, const std::string& end, const std::string& text);
std::string ExtractSection(const std::string& start, const std::string& end, const std::string& text);
std::string ReplaceSection(const std::string& start, const std::string& end, const std::string& value,
                           const std::string& text);
// A value as it goes into a template: HTML-escaped, then "$" as "&#36;".
std::string HtmlValue(const std::string& value);
// An HTML template as UTF-8, the form every page is written in: a text that is not UTF-8 is read
// as Windows-1252, and every declared character set (a meta tag's "charset", an XML declaration's
// "encoding") names UTF-8, so that a browser reads the page as it is written.
std::string Utf8Html(std::string text);

struct TemplateSettings {
    std::string Folder;         // where the templates lie
    bool TahomaFont = false;    // the font option: "Arial" becomes "Tahoma"
    std::string Today;          // the date text of "$Date$"
    int CurrentYear = 0;        // "$CurrYear$"
    LocaleFormats Locale;
};

class BillDocumentWriter {
public:
    explicit BillDocumentWriter(TemplateSettings settings) : s_(std::move(settings)) {}
    // Shown once per template that cannot be read (the page stays empty).
    std::function<void(const std::string& message)> ShowError;

    // The template of a kind with the load-time placeholders filled; false when unreadable.
    bool LoadTemplate(int kind, std::string& text) const;
    std::string FillPageHeader(int page, int kind, const BillModel& model) const;
    std::string PhonePage(const BillModel& model) const;
    std::string ProviderPage(const BillModel& model) const;
    std::string SummaryPage(const BillModel& model) const;
    std::string CategoryPage(const BillModel& model) const;
    // The whole document: the pages joined, "$toPage$" filled; the error document when empty.
    std::string Document(const BillModel& model) const;

private:
    std::string money(double v) const;
    std::string fillChargePage(int kind, const BillModel& model, const BillPage& page) const;
    TemplateSettings s_;
};

// Writes the document as UTF-8 (with a charset declaration) in one piece, the user's alone;
// false on failure.
bool WriteDocument(const std::string& path, const std::string& html);

} // namespace kalmora::reports
