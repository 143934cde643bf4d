/*
 * Implements UTF-8 text helpers and, on top of them, the methods of the shared tools object.
 * Character positions are turned into byte offsets by one routine that measures each character, so
 * the counting, slicing, padding and splitting functions agree on what a character is, even in
 * damaged text. Starting programs and waiting go through a launcher and a pump that are handed in
 * from outside; without a launcher no program starts, and without a pump a wait only sleeps.
 */
#include "settings/TMyTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/Blanks.h"
#include "platform/Clock.h"
#include "platform/NumberRules.h"
#include "settings/CommandLine.h"
#include "settings/Services.h"

namespace kalmora {

TMyTools MyTools;

namespace text {

namespace {
// Length in bytes of the UTF-8 character starting at s[i]; 1 for a stray byte.
std::size_t charLen(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts as single bytes, so callers that step by
    // this length never pass the end.
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}
// Byte offset of character index `index` (the end of the text when beyond it).
std::size_t byteOffset(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) {
        i += charLen(s, i);
        --index;
    }
    return i;
}
} // namespace

std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += charLen(s, i)) ++n;
    return n;
}

std::string charSlice(std::string_view s, std::size_t start, std::size_t count) {
    // The offset is at most the text size, so substr cannot throw; a start beyond the end gives an
    // empty result.
    std::size_t from = byteOffset(s, start);
    std::string_view rest = s.substr(from);
    std::size_t to = count == std::string_view::npos ? rest.size() : byteOffset(rest, count);
    return std::string(rest.substr(0, to));
}

std::string padLeft(std::string_view s, std::size_t width) {
    std::size_t n = charCount(s);
    // Returning early for long texts also keeps the unsigned width - n from wrapping round to a
    // huge count.
    return n >= width ? std::string(s) : std::string(width - n, ' ') + std::string(s);
}

std::string padRight(std::string_view s, std::size_t width) {
    std::size_t n = charCount(s);
    return n >= width ? std::string(s) : std::string(s) + std::string(width - n, ' ');
}

std::string trimBlanks(std::string_view s) { return std::string(blanks::trim(s)); }

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty search text is found at every position, so the loop below would not end.
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes behind the inserted text, so replacing "a" with "aa" does not find
        // its own output again.
        pos += to.size();
    }
}

bool parseInt(std::string_view s, std::int64_t& out) {
    std::string t = trimBlanks(s);
    std::string_view v = t;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    std::int64_t r = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
    // Text left over, as in "12x", or a value too large for 64 bits fails here, and `out` keeps
    // its old value.
    if (ec != std::errc() || p != v.data() + v.size()) return false;
    out = r;
    return true;
}

std::string htmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // One pass over the source characters, so the & of an inserted entity is not escaped a second
    // time.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string fixedNumber(double value, int decimals, char separator, std::size_t width) {
    char buf[400]; // the longest double in fixed form, with up to 60 decimals
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    std::string t = ec == std::errc() ? std::string(buf, end) : std::string("0");
    // std::to_chars writes a point under any locale; infinity and NaN contain none and stay as
    // they are.
    if (const auto dot = t.find('.'); dot != std::string::npos) t[dot] = separator;
    return padLeft(t, width);
}

} // namespace text

bool TMyTools::Exec(const std::string& program, const std::string& parameters, bool /*wait*/, int /*showMode*/) const {
    if (!launcher_) return false;
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    // An empty program name skips this attempt, and the command is then taken from the parameters
    // alone.
    if (!program.empty() && launcher_->startDetached(program, SplitCommandLine(parameters), cwd)) return true;
    // Lets callers pass arguments within the program text: "viewer -n" with "a.txt" starts viewer
    // with -n and a.txt.
    std::vector<std::string> all = SplitCommandLine(program + " " + parameters);
    if (all.empty()) return false;
    std::string first = all.front();
    all.erase(all.begin());
    return launcher_->startDetached(first, all, cwd);
}

std::int64_t TMyTools::GetFileSize(const std::string& file) const {
    std::error_code ec;
    auto st = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return -1;
    auto size = std::filesystem::file_size(file, ec);
    // The size query has its own error check, since the file can vanish after the status was read.
    return ec ? -1 : static_cast<std::int64_t>(size);
}

void TMyTools::Delay(std::uint32_t ms) const {
    const auto start = static_cast<std::uint64_t>(clock().tickMs());
    for (;;) {
        // The pump runs before the time check, so even a wait of 0 ms calls it once.
        if (pump_) pump_();
        std::uint64_t passed = static_cast<std::uint64_t>(clock().tickMs()) - start;
        if (passed >= ms) break;
        std::uint64_t left = ms - passed;
        // Sleeping at most 10 ms at a time keeps the pump running regularly, and the last sleep is
        // shortened to the time left.
        sleeper().sleepMs(static_cast<int>(left < 10 ? left : 10));
    }
}

std::int32_t TMyTools::Percent(double value, double minimum, double maximum) const {
    if (maximum == minimum || value < minimum) return 100;
    // For example, value 30 between 20 and 60 gives 10 * 100 / 40 = 25.
    const double p = (value - minimum) * 100.0 / (maximum - minimum);
    // NaN passes the comparisons above and std::clamp would keep it, so it must be caught before
    // the conversion to an integer.
    if (std::isnan(p)) return 100;
    return static_cast<std::int32_t>(Round(std::clamp(p, -2147483648.0, 2147483647.0)));
}

std::string TMyTools::RemoveSpaces(std::string_view s) const {
    std::string r;
    for (char c : s)
        if (c != ' ') r += c;
    return r;
}

void TMyTools::SplitText(std::string_view s, int width, std::string& first, std::string& second) const {
    first.clear();
    second.clear();
    if (s.empty()) return;
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t len = text::charCount(s);
    std::vector<std::size_t> blanks; // 1-based character positions of the blanks
    std::size_t pos = 0;
    for (char c : s) {
        // Continuation bytes do not advance the position, so in valid UTF-8 it counts characters,
        // as `len` does.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++pos;
        if (c == ' ') blanks.push_back(pos);
    }
    // Fallback without a usable blank: "abcdefgh" at width 5 becomes "abcd-" and "efgh". Text
    // beyond the second line's width is dropped.
    auto hyphenate = [&] {
        first = text::charSlice(s, 0, w > 0 ? w - 1 : 0) + "-";
        second = text::charSlice(s, w > 0 ? w - 1 : 0, w);
    };
    if (2 * w < len || blanks.empty()) return hyphenate();
    // The first blank is preferred if both parts fit: "a b c" at width 5 becomes "a" and "b c".
    // The blank itself goes into neither part.
    std::size_t p = blanks.front();
    if (p <= w && len - p <= w) {
        first = text::charSlice(s, 0, p - 1);
        second = text::charSlice(s, p);
        return;
    }
    // Otherwise the last blank that fits is taken. "one two three" at width 8 has blanks at 4 and
    // 8; 4 leaves 9 characters, so 8 splits it into "one two" and "three".
    for (auto it = blanks.rbegin(); it != blanks.rend(); ++it) {
        if (*it <= w && len - *it <= w) {
            first = text::charSlice(s, 0, *it - 1);
            second = text::charSlice(s, *it, w);
            return;
        }
    }
    hyphenate();
}

std::string TMyTools::CenterText(std::string_view s, int width) const {
    std::string r(s);
    std::size_t n = text::charCount(s);
    if (width < 0 || n >= static_cast<std::size_t>(width)) return r;
    // Blanks are added in turn, front first, so an odd one ends up in front.
    bool front = true;
    while (n <= static_cast<std::size_t>(width) && n < 255) {
        if (front)
            r.insert(r.begin(), ' ');
        else
            r.push_back(' ');
        front = !front;
        ++n;
    }
    return r;
}

std::string TMyTools::RepeatText(std::string_view s, int n) const {
    std::string r;
    // An empty text would make the step 0 and the loop endless.
    if (s.empty()) return r;
    const std::int64_t step = static_cast<std::int64_t>(text::charCount(s));
    for (std::int64_t count = 0; count <= n; count += step) r += s;
    return r;
}

std::string TMyTools::IntToStr2(std::int64_t v) const {
    std::string r = std::to_string(v);
    return r.size() == 1 ? "0" + r : r;
}

std::string TMyTools::IntToStr4(std::int64_t v) const {
    std::string r = std::to_string(v);
    while (r.size() < 4) r.insert(r.begin(), '0');
    return r;
}

std::string TMyTools::Spaces(int n) const { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

std::string TMyTools::UpperCaseGerman(std::string_view s) const {
    std::string r(s);
    for (std::size_t i = 0; i < r.size(); ++i) {
        char& c = r[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < r.size()) {
            auto& next = reinterpret_cast<unsigned char&>(r[i + 1]);
            // In UTF-8 these small umlauts lie 0x20 above their capitals in the second byte, so ä
            // (C3 A4) becomes Ä (C3 84). Other characters led by C3, such as ß, stay unchanged.
            if (next == 0xA4 || next == 0xB6 || next == 0xBC) next = static_cast<unsigned char>(next - 0x20); // ä ö ü
            ++i;
        }
    }
    return r;
}

std::string TMyTools::LeftStr(std::string_view s, int n) const {
    return n <= 0 ? std::string() : text::charSlice(s, 0, static_cast<std::size_t>(n));
}

std::string TMyTools::RightStr(std::string_view s, int n) const {
    if (n <= 0) return {};
    std::size_t len = text::charCount(s);
    std::size_t k = static_cast<std::size_t>(n);
    // Asking for the whole text or more returns it all, which also keeps len - k from wrapping.
    return k >= len ? std::string(s) : text::charSlice(s, len - k);
}

std::string TMyTools::MidStr(std::string_view s, int position, int n) const {
    if (n <= 0) return {};
    // Positions count from 1, and smaller ones are taken as 1: position 3 with n = 2 in "abcdef"
    // gives "cd".
    std::size_t start = position > 1 ? static_cast<std::size_t>(position - 1) : 0;
    return text::charSlice(s, start, static_cast<std::size_t>(n));
}

} // namespace kalmora
