#pragma once
// Small text, number, file and process helpers without state of their own, and the one
// global instance `MyTools`. Texts are UTF-8; lengths and positions count characters.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora {

class IProcessLauncher;

class TMyTools {
public:
    // Starts `program` with the arguments split from `parameters` as a Windows command line
    // is split, in the current folder, never through a shell. When that fails, the program
    // path and the parameters are split together and started again. The wait flag and the
    // show mode have no counterpart on the desktop and are accepted for the callers' sake.
    bool Exec(const std::string& program, const std::string& parameters, bool wait = false, int showMode = 5) const;
    // Size in bytes; -1 when nothing is found or the name is a folder.
    std::int64_t GetFileSize(const std::string& file) const;
    // Waits `ms` milliseconds of the tick count, letting the user interface breathe at least once.
    void Delay(std::uint32_t ms) const;
    // 100 when max = min or value < min; else (value - min) * 100 / (max - min), halves to even.
    std::int32_t Percent(double value, double minimum, double maximum) const;

    std::string RemoveSpaces(std::string_view text) const;
    void SplitText(std::string_view text, int width, std::string& first, std::string& second) const;
    std::string CenterText(std::string_view text, int width) const;
    std::string RepeatText(std::string_view text, int n) const;
    std::string IntToStr2(std::int64_t v) const;
    std::string IntToStr4(std::int64_t v) const;
    std::string Spaces(int n) const;
    std::string UpperCaseGerman(std::string_view text) const;
    std::string LeftStr(std::string_view text, int n) const;
    std::string RightStr(std::string_view text, int n) const;
    std::string MidStr(std::string_view text, int position, int n) const;

    // The desktop's services; set once by the shell (tests set fakes).
    void setLauncher(IProcessLauncher* launcher) { launcher_ = launcher; }
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

private:
    IProcessLauncher* launcher_ = nullptr;
    std::function<void()> pump_;
};

extern TMyTools MyTools;

namespace text {
// Character (code point) counts and slices of UTF-8 text; invalid bytes count as one character each.
std::size_t charCount(std::string_view s);
// `count` characters from character index `start` (0-based); clipped to the text.
std::string charSlice(std::string_view s, std::size_t start, std::size_t count = std::string_view::npos);
// Blanks in front until the text is `width` characters long.
std::string padLeft(std::string_view s, std::size_t width);
// Blanks behind until the text is `width` characters long.
std::string padRight(std::string_view s, std::size_t width);
// Without spaces and tabs in front and behind.
std::string trimBlanks(std::string_view s);
void replaceAll(std::string& s, std::string_view from, std::string_view to);
// `value` with `decimals` decimals after `separator`, rounded as printf's "%.*f" rounds, blanks in
// front to `width` characters. It never reads the C library's locale, which a Qt program takes
// from the desktop: every number text of the program is the same under any desktop language.
std::string fixedNumber(double value, int decimals, char separator, std::size_t width = 0);
// A whole signed decimal number with optional blanks around it and a sign; false when it cannot be read.
bool parseInt(std::string_view s, std::int64_t& out);
// The text with &, <, >, " and ' written as HTML entities (text and attribute values).
std::string htmlEscape(std::string_view s);
} // namespace text

} // namespace kalmora
