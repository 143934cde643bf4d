/*
 * Builds one HTML document from a computed BillModel by text substitution in templates read from
 * disk. FillPageHeader loads a page's template and fills the common tags; the page method then
 * fills its own, copying a marked section once per item or row. Document uses the telephone page
 * as the frame, puts the bodies of the other pages before its closing body tag and fills in the
 * page total last. An empty string stands for a page that does not exist or could not be loaded.
 * ReplaceTag changes one occurrence per call, so the order of calls decides which tag gets a
 * value.
 */
#include "reports/BillTemplates.h"

#include "settings/TMyTools.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "reports/ReportText.h"

namespace kalmora::reports {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match everywhere and the loop would not finish,
// hence the early return.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string lowerAscii(std::string t) {
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

// Cuts spaces, tabs, line breaks and other control bytes at both ends. The cast keeps UTF-8 bytes,
// which are negative where char is signed, from counting as blanks.
std::string trimmed(const std::string& t) {
    std::size_t a = 0, b = t.size();
    while (a < b && static_cast<unsigned char>(t[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(t[b - 1]) <= ' ') --b;
    return t.substr(a, b - a);
}

} // namespace

std::string TemplateFileName(int kind) {
    switch (kind) {
    case 2: return "zusammen.htm";
    case 99: return "kateg.htm";
    default: return "monatsab.htm";
    }
}

// Replaces the first occurrence only, so a tag that occurs twice needs two calls: with "$B$" and
// "5,00", "a $B$ b $B$" becomes "a 5,00 b $B$". A missing or empty tag leaves the text unchanged,
// so a template may omit placeholders.
std::string ReplaceTag(const std::string& tag, const std::string& text, const std::string& value) {
    const auto at = tag.empty() ? std::string::npos : text.find(tag);
    if (at == std::string::npos) return text;
    std::string out = text;
    out.replace(at, tag.size(), value);
    return out;
}

namespace {
// The first start marker and the first end marker after it; false unless both occur.
bool findSection(const std::string& start, const std::string& end, const std::string& text, std::size_t& a,
                 std::size_t& b) {
    a = text.find(start);
    if (a == std::string::npos) return false;
    b = text.find(end, a + start.size());
    return b != std::string::npos;
}
} // namespace

std::string RemoveSection(const std::string& start, const std::string& end, const std::string& text) {
    return ReplaceSection(start, end, {}, text);
}

// Gives the text between the markers without the markers. If either is missing the whole text
// comes back, not an empty one, so the result does not tell whether the section exists.
std::string ExtractSection(const std::string& start, const std::string& end, const std::string& text) {
    std::size_t a, b;
    if (!findSection(start, end, text, a, b)) return text;
    return text.substr(a + start.size(), b - a - start.size());
}

// The markers go together with what stands between them, so a section can be filled once; a row
// template has to be extracted before this call.
std::string ReplaceSection(const std::string& start, const std::string& end, const std::string& value,
                           const std::string& text) {
    std::size_t a, b;
    if (!findSection(start, end, text, a, b)) return text;
    return text.substr(0, a) + value + text.substr(b + end.size());
}

std::string HtmlValue(const std::string& value) {
    // Escaping comes first: the other way round, the "&" of "&#36;" would be escaped too and the
    // page would show the code instead of a dollar sign.
    std::string out = text::htmlEscape(value);
    text::replaceAll(out, "$", "&#36;");
    return out;
}

// Collects the positions of the declared values, then rewrites them. In content="text/html;
// charset=iso-8859-1" the range covers iso-8859-1 alone, which becomes utf-8, and the quote behind
// it stays.
std::string Utf8Html(std::string text) {
    // This has to come before the lower-case copy: the conversion makes characters beyond ASCII
    // longer and would shift the offsets found there.
    if (!cp1252::isValidUtf8(text)) text = cp1252::toUtf8(text);
    // The value ranges to replace, found in a lower-case copy (the ASCII letters keep their places).
    const std::string lower = lowerAscii(text);
    std::vector<std::pair<std::size_t, std::size_t>> values;
    auto declarations = [&](const std::string& opening, const std::string& key) {
        for (std::size_t at = lower.find(opening); at != std::string::npos; at = lower.find(opening, at + 1)) {
            const std::size_t close = lower.find('>', at);
            const std::size_t end = close == std::string::npos ? lower.size() : close;
            for (std::size_t k = lower.find(key, at); k != std::string::npos && k < end; k = lower.find(key, k + 1)) {
                std::size_t v = k + key.size();
                while (v < end && std::isspace(static_cast<unsigned char>(lower[v]))) ++v;
                // The key may also occur as plain text inside the tag; only one followed by an
                // equals sign declares a value.
                if (v >= end || lower[v] != '=') continue;
                ++v;
                while (v < end && std::isspace(static_cast<unsigned char>(lower[v]))) ++v;
                char quote = 0;
                // A value with its own opening quote runs to the same quote character. Without one
                // it stops at a blank, semicolon, quote, slash or question mark, and the end of
                // the tag bounds both forms.
                if (v < end && (lower[v] == '"' || lower[v] == '\'')) quote = lower[v++];
                std::size_t e = v;
                while (e < end && lower[e] != quote &&
                       (quote || std::string_view(" \t\r\n;\"'/?").find(lower[e]) == std::string_view::npos))
                    ++e;
                if (e > v) values.emplace_back(v, e);
            }
        }
    };
    declarations("<meta", "charset");
    declarations("<?xml", "encoding");
    // The meta ranges were collected before the XML ones, so they are sorted by position here.
    // Replacing from the last to the first keeps the earlier offsets valid although the length of
    // the text changes.
    std::sort(values.begin(), values.end());
    for (auto it = values.rbegin(); it != values.rend(); ++it) text.replace(it->first, it->second - it->first, "utf-8");
    return text;
}

// Leaves text as it was when the file cannot be opened. The placeholders handled here are filled
// wherever they occur, unlike those left to ReplaceTag.
bool BillDocumentWriter::LoadTemplate(int kind, std::string& text) const {
    QFile f(QString::fromStdString(s_.Folder + "/" + TemplateFileName(kind)));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    text = Utf8Html(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    replaceAll(text, "$Curr$", HtmlValue(s_.Locale.CurrencyString));
    if (s_.TahomaFont) replaceAll(text, "Arial", "Tahoma");
    replaceAll(text, "$CurrYear$", std::to_string(s_.CurrentYear));
    return true;
}

std::string BillDocumentWriter::FillPageHeader(int page, int kind, const BillModel& model) const {
    std::string t;
    if (!LoadTemplate(kind, t)) {
        if (ShowError) ShowError(TemplateLoadError);
        return {};
    }
    const BillPeriod& p = model.Period;
    const bool one = p.SingleMonth;
    std::string title;
    switch (kind) {
    case 0: title = one ? "Monatsabrechnung - Telefongebühren" : "Abrechnung - Telefongebühren"; break;
    case 1: title = one ? "Monatsabrechnung - Providergebühren" : "Abrechnung - Providergebühren"; break;
    case 2: title = one ? "Zusammenfassung der Monatsabrechnungen" : "Zusammenfassung der Abrechnungen"; break;
    default: title = "Aufstellung der Kategorieverteilung"; break;
    }
    t = ReplaceTag("$TYP$", t, HtmlValue(title));
    t = ReplaceTag("$Date$", t, HtmlValue(s_.Today));
    t = ReplaceTag("$Month$", t,
                   HtmlValue(one ? p.MonthText + " " + p.YearText : p.PeriodLabelFrom + " " + p.PeriodLabelTo));
    // This swaps a word of the template's own text, not a placeholder, so the label changes only
    // if the template contains exactly this word.
    if (!one) t = ReplaceTag("Abrechnungsmonat", t, "Abrechnungszeitraum");
    // Each pass fills one "$Page$": page 3 fills up to three, and a pass without a match changes
    // nothing. The inserted "$toPage$" does not contain "$Page$", so it is not hit and stays for
    // Document.
    for (int i = 0; i < page; ++i) t = ReplaceTag("$Page$", t, std::to_string(page) + " von $toPage$");
    t = ReplaceTag("$User$", t, HtmlValue(p.UserText));
    if (kind == 2) t = ReplaceTag("$COMMENT$", t, "Position");
    t = ReplaceTag("$COMMENT$", t, "");
    return t;
}

std::string BillDocumentWriter::money(double v) const { return HtmlValue(FormatMoney(s_.Locale, v)); }

// Fills both charge pages from the same template, kind 0 as page 1 and kind 1 as page 2. The row
// sections are taken out, filled and put back before the amounts at the end of the page.
std::string BillDocumentWriter::fillChargePage(int kind, const BillModel& model, const BillPage& page) const {
    const bool first = kind == 0;
    std::string t = FillPageHeader(first ? 1 : 2, kind, model);
    if (t.empty()) return t;
    // Monthly items.
    const std::string itemTemplate = ExtractSection("<!--MONATL_EINZELN_START-->", "<!--MONATL_EINZELN_END-->", t);
    std::string items;
    for (const auto& item : page.Items) {
        std::string x = itemTemplate;
        x = ReplaceTag("$MC$", x, HtmlValue(item.Caption));
        x = ReplaceTag("$MU$", x, item.IsSum ? "" : std::to_string(item.Months));
        x = ReplaceTag("$MNE$", x, item.IsSum ? "" : money(item.PerMonth));
        x = ReplaceTag("$MNG$", x, money(item.Total));
        items += x;
    }
    if (!items.empty())
        t = ReplaceSection("<!--MONATL_EINZELN_START-->", "<!--MONATL_EINZELN_END-->", items, t);
    else
        t = RemoveSection("<!--MONATL_START-->", "<!--MONATL_END-->", t);
    const BillPeriod& p = model.Period;
    t = ReplaceTag("$DATEAT$", t, HtmlValue(p.SingleMonth ? model.PeriodStart : p.PeriodLabelFrom));
    t = ReplaceTag("$DATETO$", t, HtmlValue(p.SingleMonth ? model.PeriodEnd : p.PeriodLabelTo));
    // Charge rows and notes.
    const std::string rowTemplate = ExtractSection("<!--VZEILE_START-->", "<!--VZEILE_END-->", t);
    std::string rows;
    for (const auto& r : page.Rows) {
        std::string description, units = HtmlValue(r.UnitsText), amount = money(r.Amount);
        switch (r.RowKind) {
        case BillRow::Kind::Charge: description = HtmlValue(r.Description); break;
        case BillRow::Kind::NotComputable:
            description = HtmlValue(r.Description);
            amount = "Nicht berechenbar!";
            break;
        // The note is finished markup, so only the time text in it is escaped. Units and amount
        // are blanked, because a note has no charge and its default amount would show as zero.
        case BillRow::Kind::FreeHoursLeft:
            description = "<font size=\"1\"><b>Es wurden " + HtmlValue(r.FreeTimeText) +
                          " Freistunde(n) nicht genutzt.</b></font>";
            units = amount = "";
            break;
        case BillRow::Kind::FreeHoursUsedUp:
            description = "<font size=\"1\"><b>Die Freistunden wurden vollständig ausgenutzt.</b></font>";
            units = amount = "";
            break;
        }
        std::string x = rowTemplate;
        x = ReplaceTag("$CD$", x, description);
        x = ReplaceTag("$CU$", x, units);
        x = ReplaceTag("$CN$", x, "");
        x = ReplaceTag("$CNG$", x, amount);
        rows += x;
    }
    // The telephone page keeps its row section even without rows; the provider page then loses the
    // EINZEL section.
    if (first || !rows.empty())
        t = ReplaceSection("<!--VZEILE_START-->", "<!--VZEILE_END-->", rows, t);
    else
        t = RemoveSection("<!--EINZEL_START-->", "<!--EINZEL_END-->", t);
    // The subtotal section and the net line further down both use "$SNG$". Filling or cutting the
    // section first keeps the net amount out of the subtotal, since ReplaceTag takes the first
    // match.
    if (first && page.Subtotal) {
        std::string x = ExtractSection("<!--ZWSUMME_START-->", "<!--ZWSUMME_END-->", t);
        x = ReplaceTag("$SU$", x, std::to_string(page.Subtotal->Units));
        x = ReplaceTag("$SNG$", x, money(page.Subtotal->Amount));
        t = ReplaceSection("<!--ZWSUMME_START-->", "<!--ZWSUMME_END-->", x, t);
    } else {
        t = RemoveSection("<!--ZWSUMME_START-->", "<!--ZWSUMME_END-->", t);
    }
    t = ReplaceTag("$ZS$", t, money(page.BeforeVat));
    // Only the telephone page shows a discount. In the other cases the section is cut, which also
    // removes its unfilled tags.
    if (first && page.Discount) {
        t = ReplaceTag("$RPERC$", t, HtmlValue(PercentText(s_.Locale, page.Discount->Percent)));
        t = ReplaceTag("$RV$", t, money(page.Discount->Base));
        t = ReplaceTag("$R$", t, money(page.Discount->Discount));
    } else {
        t = RemoveSection("<!--R_START-->", "<!--R_END-->", t);
    }
    t = ReplaceTag("$USTPERC$", t, HtmlValue(PercentText(s_.Locale, model.TaxPercent)));
    t = ReplaceTag("$SNG$", t, money(page.Net));
    t = ReplaceTag("$U$", t, money(page.Vat));
    t = ReplaceTag("$B$", t, money(page.Gross));
    return t;
}

std::string BillDocumentWriter::PhonePage(const BillModel& model) const { return fillChargePage(0, model, model.Phone); }

std::string BillDocumentWriter::ProviderPage(const BillModel& model) const {
    return model.Provider ? fillChargePage(1, model, *model.Provider) : std::string();
}

// The fixed page number 3 fits a bill with a provider page, for which PageCount gives four pages.
std::string BillDocumentWriter::SummaryPage(const BillModel& model) const {
    if (!model.Summary) return {};
    std::string t = FillPageHeader(3, 2, model);
    if (t.empty()) return t;
    const BillSummary& s = *model.Summary;
    // VAT from 1 upwards uses the usual money format and smaller VAT uses FormatMoney4: 1.90 takes
    // the first, 0.0456 the second. The VAT of the total line keeps the usual format in both
    // cases.
    auto vat = [&](double v) { return HtmlValue(v >= 1 ? FormatMoney(s_.Locale, v) : FormatMoney4(s_.Locale, v)); };
    t = ReplaceTag("$MN$", t, money(s.Monthly.Net));
    t = ReplaceTag("$MU$", t, vat(s.Monthly.Vat));
    t = ReplaceTag("$MB$", t, money(s.Monthly.Gross));
    t = ReplaceTag("$TN$", t, money(s.Phone.Net));
    t = ReplaceTag("$TU$", t, vat(s.Phone.Vat));
    t = ReplaceTag("$TB$", t, money(s.Phone.Gross));
    t = ReplaceTag("$PN$", t, money(s.Provider.Net));
    t = ReplaceTag("$PU$", t, vat(s.Provider.Vat));
    t = ReplaceTag("$PB$", t, money(s.Provider.Gross));
    t = ReplaceTag("$SN$", t, money(s.Total.Net));
    t = ReplaceTag("$SU$", t, money(s.Total.Vat));
    t = ReplaceTag("$SB$", t, money(s.Total.Gross));
    return t;
}

// This page comes last, so its number is the page count: 2 without provider charges, 4 with them.
std::string BillDocumentWriter::CategoryPage(const BillModel& model) const {
    std::string t = FillPageHeader(model.PageCount(), 99, model);
    if (t.empty()) return t;
    const std::string line = ExtractSection("<!--ZEILE_START-->", "<!--ZEILE_END-->", t);
    std::string lines;
    for (const auto& c : model.Categories) {
        std::string x = line;
        x = ReplaceTag("$Category$", x, HtmlValue(c.Name));
        x = ReplaceTag("$CC$", x, std::to_string(c.Count));
        x = ReplaceTag("$CT$", x, HtmlValue(c.SecondsText));
        x = ReplaceTag("$CM$", x, money(c.Amount));
        lines += x;
    }
    t = ReplaceSection("<!--ZEILE_START-->", "<!--ZEILE_END-->", lines, t);
    t = ReplaceTag("$SCC$", t, std::to_string(model.CategoryTotal.Count));
    t = ReplaceTag("$SCT$", t, HtmlValue(model.CategoryTotal.SecondsText));
    t = ReplaceTag("$SCM$", t, money(model.CategoryTotal.Amount));
    return t;
}

// Only a missing telephone page leads to the error document; another page that comes back empty is
// left out and the rest is still joined.
std::string BillDocumentWriter::Document(const BillModel& model) const {
    std::string doc = PhonePage(model);
    if (doc.empty()) return TemplateErrorDocument;
    for (const std::string& page : {ProviderPage(model), SummaryPage(model), CategoryPage(model)}) {
        if (page.empty()) continue;
        const std::string body = ExtractSection("<body>", "</body>", page);
        // Inserting before the closing tag puts each page behind those added earlier, so the list
        // above gives the order of the bill. A frame without that tag gets the page at its end.
        const auto at = doc.find("</body");
        const std::string insert = std::string(PageBreak) + body;
        if (at == std::string::npos)
            doc += insert;
        else
            doc.insert(at, insert);
    }
    for (int i = 0; i < model.PageCount(); ++i) doc = ReplaceTag("$toPage$", doc, std::to_string(model.PageCount()));
    if (doc.empty()) doc = TemplateErrorDocument;
    return trimmed(doc);
}

// A declaration is added only when the word charset does not occur in the text. The error document
// has neither that word nor a head, so there the meta tag goes in front of everything.
bool WriteDocument(const std::string& path, const std::string& html) {
    std::string text = html;
    if (text.find("charset") == std::string::npos) {
        const auto head = text.find("<head>");
        const std::string meta = "<meta charset=\"utf-8\">";
        if (head != std::string::npos)
            text.insert(head + 6, meta);
        else
            text = meta + text;
    }
    return paths::writeFileAtomic(path, text);
}

} // namespace kalmora::reports
