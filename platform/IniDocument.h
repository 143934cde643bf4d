#pragma once
// An INI text held in memory: sections of "key=value" lines, edited and written back whole.
//
// Reading rules
//   - "[Name]" starts a section; the name is the trimmed text between the brackets.
//   - "key=value" is an entry: key and value are trimmed of blanks and tabs, and one pair of
//     matching surrounding quotes ("..." or '...') is stripped from the value.
//   - Lines starting with ';', blank lines, lines without '=' and anything before the first
//     section are kept as they are and written back unchanged.
//   - Section and key names compare without regard to case (ASCII and Ä/Ö/Ü); a name keeps the
//     spelling it was first written with. When a key occurs twice, the first one wins; a
//     section name that occurs twice is read as one section (the first occurrence first).
//   - The bytes are UTF-8 (a leading byte-order mark is skipped and kept); text that is not
//     well-formed UTF-8 is read as Windows-1252, the encoding of old files. All text handed
//     out and taken in is UTF-8. The document is always written as UTF-8.
//   - Line breaks are kept as found, line by line (LF, CR LF, or several CRs before the LF,
//     as a file converted twice has); the CRs are never part of a key or value. New lines
//     take the break of the file's first line; a new document uses LF.
//
// Writing rules
//   - setValue replaces the value of the first matching key in place (other lines untouched),
//     or adds the key after the last non-blank line of the section, or adds the section at
//     the end. A value that would not read back as written (leading or trailing blanks, or
//     surrounding quotes) is written in double quotes; line breaks in a value become blanks.
//   - save() replaces the file atomically (temporary file and rename); nothing is written
//     until save() is called.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalmora {

class IniDocument {
public:
    IniDocument() = default;

    // Parses INI bytes (UTF-8, or Windows-1252 when not well-formed UTF-8).
    static IniDocument parse(std::string_view bytes);
    // Reads and parses a file; nullopt when the file cannot be read (missing included).
    static std::optional<IniDocument> load(const std::filesystem::path& file);

    // The document as UTF-8 text, every kept line unchanged.
    std::string text() const;
    // Writes text() atomically to `file`; a replaced file keeps its mode, a new one gets `mode` less the umask. Clears modified() on success.
    bool save(const std::filesystem::path& file, unsigned mode = 0600);

    // True when the file was read as Windows-1252.
    bool readAsWindows1252() const { return cp1252_; }
    // True when a change was made since parsing or the last successful save.
    bool modified() const { return modified_; }

    // Section names in file order, each once, spelled as first written.
    std::vector<std::string> sectionNames() const;
    bool hasSection(std::string_view section) const;
    // Key names of a section in file order, each once (first occurrence).
    std::vector<std::string> keys(std::string_view section) const;
    // (key, value) pairs of a section in file order, each key once with its first value.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;
    // Every entry line of a section in file order, a repeated key as often as it stands
    // (for list sections, whose keys only name a line).
    std::vector<std::pair<std::string, std::string>> entryLines(std::string_view section) const;
    // The value of a key; nullopt when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Sets a value (see the writing rules). A name that would not read back as written is
    // refused (false, nothing changes): an empty section or key, a line break in either, a
    // ']' in the section, a '=' in the key or a key that starts with ';' or '['.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in the section; false when there was none.
    bool removeKey(std::string_view section, std::string_view key);
    // Removes the section (every occurrence) with all its lines; false when there was none.
    bool eraseSection(std::string_view section);

private:
    struct Line {
        std::string raw;   // the line as written (without its CRs and LF)
        std::string ending; // the CRs and LF that ended it in the file; empty: the document's
        std::string key;   // entries only: the trimmed key
        std::string value; // entries only: the value as read
        bool entry = false;
    };
    struct Section {
        std::string name;
        std::string header;
        std::string headerEnding; // as Line::ending
        std::vector<Line> lines;
        std::unordered_map<std::string, std::size_t> firstKey; // folded key -> line index
        void reindex();
    };

    const Line* findEntry(std::string_view section, std::string_view key) const;
    void reindexSections();
    void appendBlankSeparator();

    std::vector<Line> preamble_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::vector<std::size_t>> sectionsByName_; // folded name -> indices
    std::string eol_ = "\n";
    bool bom_ = false;
    bool cp1252_ = false;
    bool modified_ = false;
};

} // namespace kalmora
