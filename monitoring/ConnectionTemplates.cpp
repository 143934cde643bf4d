/*
 * Converts between the bytes of the template file and TConnectionTemplate values, and works out
 * which templates the wizard's list shows and preselects. Reading goes from
 * ReadConnectionTemplateFile through ParseConnectionTemplates to a Reader, which takes the fields
 * in a fixed order; SerializeConnectionTemplates writes that same order through a Writer. The list
 * side holds no state: UsableTemplates copies the templates that qualify, and FillTemplateList
 * returns indexes into the vector it was given, so these are valid only for that same vector.
 */
#include "monitoring/ConnectionTemplates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/Cp1252.h"
#include "platform/InFile.h"

namespace kalmora {

namespace {

// A cursor over the bytes that never moves past their end. Each read either succeeds whole or
// fails, and a failure moves the cursor to the end, so that no later read can pick up from the
// middle of a field.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool atEnd() const { return pos_ >= b_.size(); }
    bool text(std::string& out) {
        std::uint16_t n = 0;
        if (!raw(&n, 2)) return false;
        // The length counts Windows-1252 bytes, not characters of the UTF-8 result. Since pos_
        // never exceeds the size, the subtraction cannot wrap.
        if (b_.size() - pos_ < n) return fail();
        out = cp1252::toUtf8(b_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    bool byte(bool& out) {
        std::uint8_t v = 0;
        if (!raw(&v, 1)) return false;
        out = v != 0;
        return true;
    }
    bool byte(std::uint8_t& out) { return raw(&out, 1); }
    bool f64(double& out) { return raw(&out, 8); }
    bool i32(std::int32_t& out) { return raw(&out, 4); }

private:
    // raw copies numbers byte for byte, so the file's little-endian order has to be the machine's
    // own; Writer depends on this as well.
    static_assert(std::endian::native == std::endian::little);
    bool raw(void* dst, std::size_t n) {
        if (b_.size() - pos_ < n) return fail();
        std::memcpy(dst, b_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool fail() {
        pos_ = b_.size();
        return false;
    }
    std::string_view b_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    void text(const std::string& s) {
        const std::string c = cp1252::fromUtf8(s);
        // The length field has 16 bits: a text of 70000 bytes is cut to 65535, so that the stored
        // length and the bytes after it still agree.
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(c.size(), 0xFFFF));
        raw(&n, 2);
        out.append(c.data(), n);
    }
    void byte(std::uint8_t v) { raw(&v, 1); }
    void f64(double v) { raw(&v, 8); }
    void i32(std::int32_t v) { raw(&v, 4); }
    std::string out;

private:
    void raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
};

// The && chain runs left to right and stops at the first failure, so its order is the file format.
// SerializeConnectionTemplates must keep the same order and widths; a field moved in only one of
// them shifts everything behind it.
bool readOne(Reader& r, TConnectionTemplate& t) {
    return r.text(t.Caption) && r.text(t.TariffFile) && r.text(t.Numbers) && r.text(t.Zone) && r.byte(t.CityWeekend) &&
           r.byte(t.CityPlus) && r.byte(t.ISDNDouble) && r.byte(t.TenPlusActive) && r.f64(t.Minutes) &&
           r.f64(t.Rabatt) && r.byte(t.SRActive) && r.f64(t.WDRabatt) && r.f64(t.WERabatt) && r.f64(t.FDRabatt) &&
           r.text(t.Provider) && r.byte(t.ProviderActive) && r.text(t.Text1) && r.text(t.Text2) && r.i32(t.Value1) &&
           r.i32(t.Value2) && r.byte(t.Flag1) && r.byte(t.Flag2);
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because std::toupper is undefined for negative values, which a
               // plain char above 0x7F may have.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

std::vector<TConnectionTemplate> ParseConnectionTemplates(std::string_view bytes, bool* truncated) {
    std::vector<TConnectionTemplate> out;
    Reader r(bytes);
    if (truncated) *truncated = false;
    while (!r.atEnd()) {
        TConnectionTemplate t;
        // A template that fails halfway is dropped, never added half filled. Empty input does not
        // enter the loop and gives an empty list that is not truncated.
        if (!readOne(r, t)) {
            if (truncated) *truncated = true;
            break;
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::string SerializeConnectionTemplates(const std::vector<TConnectionTemplate>& templates) {
    Writer w;
    for (const auto& t : templates) {
        w.text(t.Caption);
        w.text(t.TariffFile);
        w.text(t.Numbers);
        w.text(t.Zone);
        w.byte(t.CityWeekend);
        w.byte(t.CityPlus);
        w.byte(t.ISDNDouble);
        w.byte(t.TenPlusActive);
        w.f64(t.Minutes);
        w.f64(t.Rabatt);
        w.byte(t.SRActive);
        w.f64(t.WDRabatt);
        w.f64(t.WERabatt);
        w.f64(t.FDRabatt);
        w.text(t.Provider);
        w.byte(t.ProviderActive);
        w.text(t.Text1);
        w.text(t.Text2);
        w.i32(t.Value1);
        w.i32(t.Value2);
        w.byte(t.Flag1);
        w.byte(t.Flag2);
    }
    return w.out;
}

bool ReadConnectionTemplateFile(const std::filesystem::path& file, std::vector<TConnectionTemplate>& out) {
    // Cleared first, so a caller that gets false holds an empty list and no entries from an
    // earlier read. A file cut short still returns true with its complete templates.
    out.clear();
    InFile in(file);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    out = ParseConnectionTemplates(bytes);
    return true;
}

std::vector<TConnectionTemplate> UsableTemplates(const std::vector<TConnectionTemplate>& all,
                                                 const std::vector<std::string>& compiledFiles,
                                                 const std::function<bool(const std::string&)>& providerKnown) {
    std::vector<TConnectionTemplate> out;
    for (const auto& t : all) {
        const bool compiled = std::any_of(compiledFiles.begin(), compiledFiles.end(),
                                          [&](const std::string& f) { return equalNoCase(f, t.TariffFile); });
        if (!compiled) continue;
        // A template without a provider passes here; one that names a provider is dropped when the
        // providerKnown hook is unset.
        if (!t.Provider.empty() && !(providerKnown && providerKnown(t.Provider))) continue;
        out.push_back(t);
    }
    return out;
}

bool TemplateMatchesNumber(const TConnectionTemplate& t, const std::string& number) {
    if (number.empty()) return false;
    std::size_t start = 0;
    // With <= the part after the last '#' is examined too, even an empty one. For "01019#0192" and
    // the number "192", the first part is bytes 0 to 4, the second starts at 6 and matches as "0"
    // plus "192".
    while (start <= t.Numbers.size()) {
        const std::size_t end = std::min(t.Numbers.find('#', start), t.Numbers.size());
        const std::string_view n = std::string_view(t.Numbers).substr(start, end - start);
        if (n == number || (n.size() == number.size() + 1 && n[0] == '0' && n.substr(1) == number)) return true;
        start = end + 1;
    }
    return false;
}

TemplateListState FillTemplateList(const std::vector<TConnectionTemplate>& templates, const std::string& number,
                                   const std::string& connectionName, bool showAll) {
    TemplateListState s;
    std::vector<int> order(templates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Sorts indexes, not templates, and keeps the file order among equal captions.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return templates[a].Caption < templates[b].Caption; });
    bool anyMatch = false;
    auto fill = [&](bool all) {
        s.Shown.clear();
        s.Selected = -1;
        for (int i : order) {
            // Tested before the filter, so anyMatch covers all templates, including those not
            // shown.
            const bool match = TemplateMatchesNumber(templates[i], number);
            anyMatch = anyMatch || match;
            if (!all && !match) continue;
            s.Shown.push_back(i);
            // Overwritten on each match, so the last match in caption order stays selected.
            if (all && match) s.Selected = i;
        }
        s.ShowAllCaption = !all;
    };
    fill(showAll);
    // Nothing matches: show everything instead of an empty list. With captions "B", "A" and no
    // match, Shown becomes {1, 0}, Selected 1, and the button is disabled below because there is
    // no narrower list to switch to.
    if (!showAll && s.Shown.empty()) {
        fill(true);
        s.ShowAllCaption = true;
    }
    if (s.Selected < 0)
        for (int i : s.Shown)
            if (templates[i].Caption == connectionName) {
                s.Selected = i;
                break;
            }
    if (s.ShowAllCaption && !s.Shown.empty()) {
        // Replaces a selection made by connection name, which therefore only lasts in a full list
        // that was asked for with showAll.
        s.Selected = s.Shown.front();
        if (!anyMatch) s.ButtonEnabled = false;
    }
    if (number.empty()) s.ButtonEnabled = false;
    return s;
}

} // namespace kalmora
