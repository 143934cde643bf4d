/*
 * Splits the text into lines, keeps each as it stood, and joins them again for text(); a line that
 * is an entry also carries its parsed key and value. Lookups use the parsed parts and output the
 * raw ones, so an edit has to change both. Two indexes of folded names lead to positions:
 * sectionsByName_ into sections_, and each section's firstKey into its lines. Whatever shifts
 * those positions or adds a name must bring the index up to date before the next lookup.
 */
#include "platform/IniDocument.h"

#include "platform/Blanks.h"
#include "platform/Cp1252.h"
#include "platform/NameCase.h"
#include "platform/Paths.h"

namespace kalmora {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using blanks::trim;

bool isQuoted(std::string_view v) {
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

std::string readValue(std::string_view raw) {
    std::string_view v = trim(raw);
    if (isQuoted(v)) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The text to write after '=' so that readValue gives `value` back.
std::string writtenValue(std::string_view value) {
    std::string v(value);
    // Breaks are replaced before the quoting test: "a\n" becomes "a ", whose trailing blank then
    // calls for quotes.
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    // Inner quotes need no escaping because readValue strips one outer pair: "x" with its quotes
    // is written as ""x"" and reads back whole.
    if (!v.empty() && (trim(v).size() != v.size() || isQuoted(v))) return '"' + v + '"';
    return v;
}

bool isBlank(const std::string& raw) { return trim(raw).empty(); }

} // namespace

void IniDocument::Section::reindex() {
    firstKey.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].entry) firstKey.emplace(names::fold(lines[i].key), i);
}

void IniDocument::reindexSections() {
    sectionsByName_.clear();
    // Rising order makes front() the first occurrence in the file, which sectionNames and setValue
    // rely on; a list exists only once it holds a position, so front() is valid.
    for (std::size_t i = 0; i < sections_.size(); ++i)
        sectionsByName_[names::fold(sections_[i].name)].push_back(i);
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    // The mark goes before lines are split; left in, it would hide the '[' of a header on the
    // first line.
    if (bytes.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        bytes.remove_prefix(kBom.size());
    }
    std::string text;
    if (cp1252::isValidUtf8(bytes)) {
        text = std::string(bytes);
    } else {
        text = cp1252::toUtf8(bytes);
        doc.cp1252_ = true;
    }
    std::size_t firstLf = text.find('\n');
    // Only the first LF decides, and a first line ending in CR CR LF gives plain CR LF here.
    if (firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r') doc.eol_ = "\r\n";

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::string raw = text.substr(pos, end - pos);
        // Every CR before the LF belongs to the line break (a file converted to CR LF twice
        // ends its lines in CR CR LF); the break is written back as found.
        std::size_t crs = 0;
        while (crs < raw.size() && raw[raw.size() - 1 - crs] == '\r') ++crs;
        std::string ending;
        // Taken before raw is cut. A last line with neither LF nor CRs leaves this empty, and
        // text() then ends it with eol_.
        if (lf != std::string::npos || crs > 0) ending = raw.substr(raw.size() - crs) + "\n";
        raw.resize(raw.size() - crs);
        pos = lf == std::string::npos ? text.size() : lf + 1;

        std::string_view t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            // A header is tested before '=': "[a=b] x" opens section a=b and keeps the x in its
            // header text, while "[a=1" without a ']' falls through and becomes an entry with key
            // "[a".
            std::size_t close = t.find(']');
            if (close != std::string_view::npos) {
                Section s;
                s.name = std::string(trim(t.substr(1, close - 1)));
                s.header = raw;
                s.headerEnding = std::move(ending);
                doc.sections_.push_back(std::move(s));
                continue;
            }
        }
        Line line;
        // Copied, not moved: t still views raw, and the key and value are cut from it below.
        line.raw = raw;
        line.ending = std::move(ending);
        if (!t.empty() && t.front() != ';') {
            std::size_t eq = t.find('=');
            if (eq != std::string_view::npos && !trim(t.substr(0, eq)).empty()) {
                line.entry = true;
                line.key = std::string(trim(t.substr(0, eq)));
                line.value = readValue(t.substr(eq + 1));
            }
        }
        if (doc.sections_.empty()) {
            line.entry = false; // entries before the first section belong to no section
            doc.preamble_.push_back(std::move(line));
        } else {
            doc.sections_.back().lines.push_back(std::move(line));
        }
    }
    for (auto& s : doc.sections_) s.reindex();
    doc.reindexSections();
    return doc;
}

std::optional<IniDocument> IniDocument::load(const std::filesystem::path& file) {
    // readFile prefers the bytes of a staged, unfinished replacement of this file, so the result
    // can be newer than the disk. An empty file gives an empty document, not nullopt.
    auto bytes = paths::readFile(file);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::string IniDocument::text() const {
    std::string out;
    if (bom_) out += kBom;
    auto put = [&](const std::string& raw, const std::string& ending) {
        out += raw;
        out += ending.empty() ? eol_ : ending;
    };
    for (const auto& l : preamble_) put(l.raw, l.ending);
    for (const auto& s : sections_) {
        put(s.header, s.headerEnding);
        for (const auto& l : s.lines) put(l.raw, l.ending);
    }
    return out;
}

bool IniDocument::save(const std::filesystem::path& file, unsigned mode) {
    if (!paths::writeFileAtomic(file, text(), mode)) return false;
    modified_ = false;
    return true;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sectionsByName_.at(names::fold(sections_[i].name)).front() == i) out.push_back(sections_[i].name);
    return out;
}

bool IniDocument::hasSection(std::string_view section) const {
    return sectionsByName_.count(names::fold(section)) != 0;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    auto it = sectionsByName_.find(names::fold(section));
    if (it == sectionsByName_.end()) return out;
    // Shared by all occurrences of the section, so a key in a later one is hidden by the same key
    // in an earlier one.
    std::unordered_map<std::string, bool> seen;
    for (std::size_t si : it->second)
        for (const auto& l : sections_[si].lines)
            if (l.entry && seen.emplace(names::fold(l.key), true).second) out.emplace_back(l.key, l.value);
    return out;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entryLines(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    auto it = sectionsByName_.find(names::fold(section));
    if (it == sectionsByName_.end()) return out;
    for (std::size_t si : it->second)
        for (const auto& l : sections_[si].lines)
            if (l.entry) out.emplace_back(l.key, l.value);
    return out;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& e : entries(section)) out.push_back(std::move(e.first));
    return out;
}

// The pointer goes into a section's lines and is valid only until lines or sections are added or
// removed. Names are folded but not trimmed here, unlike in setValue.
const IniDocument::Line* IniDocument::findEntry(std::string_view section, std::string_view key) const {
    auto it = sectionsByName_.find(names::fold(section));
    if (it == sectionsByName_.end()) return nullptr;
    std::string k = names::fold(key);
    for (std::size_t si : it->second) {
        const Section& s = sections_[si];
        auto found = s.firstKey.find(k);
        if (found != s.firstKey.end()) return &s.lines[found->second];
    }
    return nullptr;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    if (const Line* l = findEntry(section, key)) return l->value;
    return std::nullopt;
}

void IniDocument::appendBlankSeparator() {
    if (sections_.empty() && preamble_.empty()) return;
    // The blank line joins the last section, so eraseSection takes it along; added at the end, it
    // moves no indexed line.
    std::vector<Line>& last = sections_.empty() ? preamble_ : sections_.back().lines;
    if (last.empty() || !isBlank(last.back().raw)) last.push_back(Line{});
}

bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    // The document is UTF-8 throughout: one stray byte would make the whole file read back as
    // Windows-1252, every other umlaut garbled. Text that is not UTF-8 is taken as Windows-1252.
    auto utf8 = [](std::string_view t) { return cp1252::isValidUtf8(t) ? std::string(t) : cp1252::toUtf8(t); };
    const std::string sectionText = utf8(section), keyText = utf8(key), valueText = utf8(value);
    section = sectionText;
    key = keyText;
    value = valueText;
    std::string sec(trim(section)), k(trim(key));
    if (sec.empty() || k.empty()) return false;
    // Such names would write lines that read back as other keys, other sections or comments.
    if (sec.find_first_of("\r\n]") != std::string::npos || k.find_first_of("\r\n=") != std::string::npos ||
        k.front() == ';' || k.front() == '[')
        return false;
    Line entry;
    entry.entry = true;
    entry.value = std::string(value);
    for (char& c : entry.value)
        if (c == '\r' || c == '\n') c = ' ';

    if (const Line* found = findEntry(sec, k)) {
        // setValue is not const, so the line may be changed; its key stays, and with it both
        // indexes.
        Line* l = const_cast<Line*>(found);
        if (l->value == entry.value) return true;
        l->value = entry.value;
        // The line is rebuilt without its old spacing: "  Port = 80" set to 81 becomes "Port=81".
        // Its ending stays.
        l->raw = l->key + "=" + writtenValue(entry.value);
        modified_ = true;
        return true;
    }
    entry.key = k;
    entry.raw = k + "=" + writtenValue(entry.value);
    modified_ = true;

    auto it = sectionsByName_.find(names::fold(sec));
    if (it == sectionsByName_.end()) {
        appendBlankSeparator();
        Section s;
        s.name = sec;
        s.header = "[" + sec + "]";
        s.lines.push_back(std::move(entry));
        s.reindex();
        sections_.push_back(std::move(s));
        sectionsByName_[names::fold(sec)].push_back(sections_.size() - 1);
        return true;
    }
    Section& s = sections_[it->second.front()];
    // Goes back over trailing blank lines so that they still separate the next section: after a=1
    // and one blank line, at falls from 2 to 1. With only blank lines it reaches 0, directly below
    // the header.
    std::size_t at = s.lines.size();
    while (at > 0 && isBlank(s.lines[at - 1].raw)) --at;
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    s.reindex();
    return true;
}

bool IniDocument::removeKey(std::string_view section, std::string_view key) {
    auto it = sectionsByName_.find(names::fold(section));
    if (it == sectionsByName_.end()) return false;
    std::string k = names::fold(key);
    bool removed = false;
    // Every occurrence has to go; a leftover duplicate would become the key's value.
    for (std::size_t si : it->second) {
        Section& s = sections_[si];
        auto before = s.lines.size();
        std::erase_if(s.lines, [&](const Line& l) { return l.entry && names::fold(l.key) == k; });
        if (s.lines.size() != before) {
            removed = true;
            s.reindex();
        }
    }
    if (removed) modified_ = true;
    return removed;
}

bool IniDocument::eraseSection(std::string_view section) {
    std::string f = names::fold(section);
    auto before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return names::fold(s.name) == f; });
    if (sections_.size() == before) return false;
    // Later sections have moved up, so all positions are recomputed; each firstKey moved along
    // with its section and still holds.
    reindexSections();
    modified_ = true;
    return true;
}

} // namespace kalmora
