/*
 * Turns the three side files into in-memory records and back, with one parser and one serializer
 * for each format, built on the small Reader and Writer below. A parser stops at the first length
 * or count that does not fit, keeps what it has and reports this through its `damaged` flag
 * instead of an exception. Before a rewrite, readyForRewrite looks at the file on disk and can
 * refuse. After that, the contents are either replaced outright or read again under a lock and
 * changed there. For categories and provider entries, the merge functions compare this program's
 * state with the base it started from, so that only real changes reach the file's current
 * contents.
 */
#include "engine/SideFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <span>

#include "platform/ByteRecord.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "settings/Services.h"

namespace kalmora::sidefiles {

namespace {

// Sequential little-endian reading with every length checked against the rest.
class Reader {
public:
    // Keeps only a view: the caller's bytes must outlive the reader and the views that raw hands
    // out.
    explicit Reader(std::string_view b) : b_(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) {}
    std::size_t left() const { return b_.size() - pos_; }
    bool atEnd() const { return pos_ >= b_.size(); }
    bool has(std::size_t n) const { return n <= left(); }
    template <typename T>
    T get() {
        T v = bytes::getLE<T>(b_, pos_); // throws RecordError past the end
        // The position moves only after the value was decoded, so a throw leaves it at the start
        // of the field.
        pos_ += sizeof(T);
        return v;
    }
    double getDouble() {
        double v = bytes::getDouble(b_, pos_);
        pos_ += 8;
        return v;
    }
    std::string_view raw(std::size_t n) {
        // Checked before the view is formed, because the pointer arithmetic below has no check of
        // its own.
        bytes::checkRange(b_.size(), pos_, n);
        std::string_view v(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return v;
    }
    std::string text(std::size_t n) { return cp1252::toUtf8(raw(n)); }
    template <std::size_t N>
    void block(std::array<std::uint8_t, N>& out) {
        auto v = raw(N);
        std::memcpy(out.data(), v.data(), N);
    }
    // A zero-terminated text in a field of n bytes.
    std::string zText(std::size_t n) {
        auto v = raw(n);
        // Without a zero, find gives npos and substr takes the whole field. The position has moved
        // by n either way: a 129-byte field holding "Anna" and zeros yields "Anna" and the next
        // read starts 129 bytes further on.
        auto z = v.find('\0');
        return cp1252::toUtf8(v.substr(0, z));
    }

private:
    std::span<const std::uint8_t> b_;
    // Never beyond the size, since it advances only after a checked read; left() relies on this,
    // as its unsigned subtraction would otherwise wrap round to a huge number.
    std::size_t pos_ = 0;
};

// The counterpart of Reader: appends fields to `out` in call order, so a serializer must make its
// calls in exactly the order in which the parser reads. The serializers move `out` away at the
// end, after which the writer is spent.
class Writer {
public:
    template <typename T>
    void put(T v) {
        std::uint8_t buf[sizeof(T)];
        bytes::setLE<T>(buf, 0, v);
        out.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    void putDouble(double v) {
        std::uint8_t buf[8];
        bytes::setDouble(buf, 0, v);
        out.append(reinterpret_cast<const char*>(buf), 8);
    }
    // u16 length and the text (Windows-1252, cut to what a u16 can count).
    void lenText16(const std::string& utf8) {
        std::string raw = cp1252::fromUtf8(utf8);
        // The cut is made after the conversion, where one byte is one character, so it cannot
        // split one. A text of 70000 characters is stored as its first 65535, and the length
        // written next always matches the bytes that follow.
        if (raw.size() > 0xFFFF) raw.resize(0xFFFF);
        put<std::uint16_t>(static_cast<std::uint16_t>(raw.size()));
        out += raw;
    }
    template <std::size_t N>
    void block(const std::array<std::uint8_t, N>& a) {
        out.append(reinterpret_cast<const char*>(a.data()), N);
    }
    // A zero-filled field of n bytes holding at most n - 1 characters.
    void zText(const std::string& utf8, std::size_t n) {
        std::string field(n, '\0');
        bytes::setZText(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(field.data()), n), 0, n, utf8);
        out += field;
    }
    std::string out;
};

// A side file `file` (named `name`) could not be written for `err`: the cause in words (a name
// refused at the file says what stands there and what the user can do).
std::string errorCreating(const char* name, const std::filesystem::path& file, int err) {
    // An `err` of 0 would describe success, so EIO takes its place in the wording.
    return std::string("Beim Erstellen der Datei ") + name + " trat ein Fehler auf: " +
           paths::writeFailureReason(file, err != 0 ? err : EIO) + ".";
}

void show(IMessages* m, const std::string& text) {
    // Without a message receiver the text is dropped; the callers still return their failure.
    if (m) m->ProgMsgBox(text, "", mkFehler, mbOK);
}

std::filesystem::path fileIn(const std::filesystem::path& dir, const char* name) { return paths::resolveNoCase(dir, name); }

// The whole side file; nothing when it is missing or cannot be read (a read error, such as a
// folder under the file's name, ends here and not as an exception in the caller).
std::optional<std::string> readSideFile(const std::filesystem::path& file) {
    try {
        return paths::readOwnFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces a side file with `bytes` in one step; a failure is shown and reported.
bool writeSideFile(const std::filesystem::path& file, const char* name, const std::string& bytes,
                   IMessages* messages) {
    if (paths::writeFileAtomic(file, bytes)) return true;
    // errno is passed by value before the message is put together, since building it may change
    // errno.
    show(messages, errorCreating(name, file, errno));
    return false;
}

// The plain wording, for contents that were read but found damaged. The overload below takes the
// path as well and can add a reason.
std::string errorReading(const char* file) { return std::string("Beim Lesen der Datei ") + file + " trat ein Fehler auf!"; }

// A side file that is there could not be read: a name the program refuses says so in words.
std::string errorReading(const char* name, const std::filesystem::path& file) {
    // The reason is added only when writeTarget yields nothing for the path. EINVAL is passed
    // because readSideFile swallows the exception and no errno of the read is kept.
    if (paths::writeTarget(file)) return errorReading(name);
    return std::string("Beim Lesen der Datei ") + name + " trat ein Fehler auf: " + paths::writeFailureReason(file, EINVAL) + ".";
}

// Before a side file is written anew from what could be read of it: a file that is there but
// cannot be read stays as it is (false, after its message); a damaged one, whose rest could
// not be read, is first copied aside (the user is told where), so that nothing is dropped.
template <class Parse>
bool readyForRewrite(const std::filesystem::path& file, const char* name, IMessages* messages, Parse&& parse) {
    std::error_code ec;
    // Without a file there is nothing to preserve, so the write may go ahead.
    if (!std::filesystem::exists(file, ec)) return true;
    auto data = readSideFile(file);
    if (!data) {
        show(messages, errorReading(name, file));
        return false;
    }
    bool damaged = false;
    // The parse runs only for its flag; what it read is thrown away, and the callers that merge
    // parse the file again later.
    parse(*data, &damaged);
    if (!damaged) return true;
    // The copy has to exist before the caller writes, because the rewrite contains only what could
    // be parsed. If no copy can be made, the rewrite is refused and the damaged file remains the
    // only source.
    const auto aside = paths::copyAside(file);
    if (aside.empty()) {
        show(messages, errorReading(name) + " Die Datei bleibt unverändert.");
        return false;
    }
    show(messages, std::string("Die Datei ") + name + " war beschädigt. Was gelesen werden konnte, wird gespeichert; "
                   "eine Kopie der beschädigten Datei liegt unter " + aside.string() + ".");
    return true;
}

} // namespace

// ---- ConnApps.dat ------------------------------------------------------------------------

std::vector<TConnectionSpecificApps> ParseConnectionApps(std::string_view bytes, bool* damaged) {
    std::vector<TConnectionSpecificApps> blocks;
    Reader r(bytes);
    bool bad = false;
    // One try spans the whole loop, so the first violation ends the reading. The block under way
    // is then dropped, as it is added only after its last program.
    try {
        while (!r.atEnd()) {
            auto len = r.get<std::uint16_t>();
            if (len == 0) continue; // an empty block: two zero bytes
            TConnectionSpecificApps block;
            block.ConnectionName = r.text(len);
            // The least a program can take is 2 + 2 bytes for two empty texts, 4 for the show
            // state and 1 + 1 for the last two fields. With a count of 3 and 29 bytes left, 30 do
            // not fit and the block is refused before any program is read.
            auto count = r.get<std::uint16_t>();
            // each program takes at least 10 bytes
            if (!r.has(std::size_t{count} * 10)) throw RecordError("program count beyond the file");
            for (int i = 0; i < count; ++i) {
                TUserDefAppContent app;
                app.Program = r.text(r.get<std::uint16_t>());
                app.Params = r.text(r.get<std::uint16_t>());
                app.ShowCmd = r.get<std::int32_t>();
                // Any nonzero byte counts as true and is written back as 1.
                app.CloseApp = r.get<std::uint8_t>() != 0;
                app.Phase = r.get<std::uint8_t>();
                block.Apps.push_back(std::move(app));
            }
            blocks.push_back(std::move(block));
        }
    } catch (const RecordError&) {
        bad = true;
    }
    // Set on success too, so that a flag the caller uses again does not keep an earlier result.
    if (damaged) *damaged = bad;
    return blocks;
}

std::string SerializeConnectionApps(const std::vector<TConnectionSpecificApps>& blocks) {
    Writer w;
    for (const auto& b : blocks) {
        // A name length of 0 marks an empty block that ends right there. Writing one with programs
        // behind it would make the parser take the program count for the next block's name length.
        if (b.ConnectionName.empty()) continue;
        w.lenText16(b.ConnectionName);
        w.put<std::uint16_t>(static_cast<std::uint16_t>(std::min<std::size_t>(b.Apps.size(), 0xFFFF)));
        std::size_t n = 0;
        for (const auto& a : b.Apps) {
            // Must stop at the same number as the count written above: the test is true at the
            // 65536th program, after 65535 were written. Any surplus would be read as the start of
            // another block.
            if (n++ == 0xFFFF) break;
            w.lenText16(a.Program);
            w.lenText16(a.Params);
            w.put<std::int32_t>(a.ShowCmd);
            w.put<std::uint8_t>(a.CloseApp ? 1 : 0);
            w.put<std::uint8_t>(a.Phase);
        }
    }
    // `out` is a member of a local object, so a plain return would copy it; the move avoids that.
    return std::move(w.out);
}

void LoadConnectionApps(const std::filesystem::path& dataDir, const std::string& name, int phaseFilter,
                        TConnectionSpecificApps& record) {
    auto data = readSideFile(fileIn(dataDir, ConnAppsFile));
    if (!data) return;
    // Reached only once the file has been read. If no block carries the name, the record is left
    // with the name and no programs, not with what the caller had in it.
    record = {};
    record.ConnectionName = name;
    for (auto& block : ParseConnectionApps(*data)) {
        if (block.ConnectionName != name) continue;
        // Slots keep the positions of the file: with phases 1, 2, 1 and a filter of 2 there are
        // three slots and only the second is filled. Such a filtered record must not go to
        // SaveConnectionApps, which would store the blank slots in place of the real programs.
        record.Apps.resize(block.Apps.size());
        for (std::size_t i = 0; i < block.Apps.size(); ++i)
            if (phaseFilter == 0 || block.Apps[i].Phase == phaseFilter) record.Apps[i] = block.Apps[i];
        // Only the first block of the name counts; a later one with the same name is not looked
        // at.
        break;
    }
}

bool SaveConnectionApps(const std::filesystem::path& dataDir, const TConnectionSpecificApps& record,
                        IMessages* messages) {
    auto file = fileIn(dataDir, ConnAppsFile);
    // The file is written anew from the blocks read: one that is there but cannot be read
    // stays as it is, with the programs of every other connection.
    if (!readyForRewrite(file, ConnAppsFile, messages, [](std::string_view data, bool* damaged) {
            ParseConnectionApps(data, damaged);
        }))
        return false;
    // Read again under the file's lock: another program sharing the folder keeps its blocks.
    const bool changed = paths::changeSharedFile(file, [&record](const std::optional<std::string>& now) {
        std::vector<TConnectionSpecificApps> kept;
        if (now) kept = ParseConnectionApps(*now);
        // Removes every block of this name, duplicates included, so at most one is left after the
        // save.
        std::erase_if(kept, [&](const TConnectionSpecificApps& b) { return b.ConnectionName == record.ConnectionName; });
        // A record without programs therefore deletes the connection's block; one with programs
        // moves it to the end of the file.
        if (!record.Apps.empty()) kept.push_back(record);
        return std::optional<std::string>(SerializeConnectionApps(kept));
    });
    if (!changed) show(messages, errorCreating(ConnAppsFile, file, errno));
    return changed;
}

// ---- Cats.dat ----------------------------------------------------------------------------

std::vector<TCategory> ParseCategories(std::string_view bytes, bool* damaged) {
    std::vector<TCategory> cats;
    Reader r(bytes);
    bool bad = false;
    try {
        while (!r.atEnd()) {
            TCategory c;
            c.id = r.get<std::uint8_t>();
            c.Name = r.text(r.get<std::uint16_t>());
            c.Description = r.text(r.get<std::uint16_t>());
            r.block(c.Kept);
            r.block(c.Reserved);
            // Added only after its last block was read, so a category cut off in the middle is
            // left out. With empty texts a record takes 1 + 2 + 2 + 4 + 48 = 57 bytes.
            cats.push_back(std::move(c));
        }
    } catch (const RecordError&) {
        bad = true;
    }
    if (damaged) *damaged = bad;
    return cats;
}

std::string SerializeCategories(const TCategoryList& list) {
    Writer w;
    for (int i = 0; i < list.Count(); ++i) {
        const auto& c = list.Items(i);
        w.put<std::uint8_t>(c.id);
        w.lenText16(c.Name);
        w.lenText16(c.Description);
        w.block(c.Kept);
        w.block(c.Reserved);
    }
    return std::move(w.out);
}

bool LoadCategories(const std::filesystem::path& dataDir, TCategoryList& list, IMessages* messages) {
    // Cleared before the file is looked at, so the old categories are gone even when the load
    // fails.
    list.Clear();
    const auto file = fileIn(dataDir, CategoriesFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return true;
    auto data = readSideFile(file);
    // Unreadable contents count as damaged from the start; if there are contents, the parser
    // overwrites the flag with its own finding.
    bool damaged = !data;
    if (data)
        for (auto& c : ParseCategories(*data, &damaged)) list.Add(c);
    if (damaged) show(messages, data ? errorReading(CategoriesFile) : errorReading(CategoriesFile, file));
    return !damaged;
}

namespace {

// Compares the kept and reserved bytes too, so a category that differs only there still counts as
// changed in a merge.
bool sameCategory(const TCategory& a, const TCategory& b) {
    return a.id == b.id && a.Name == b.Name && a.Description == b.Description && a.Kept == b.Kept &&
           a.Reserved == b.Reserved;
}

// Gives the first match as a pointer into the list, valid only until the list is changed.
const TCategory* categoryOf(const std::vector<TCategory>& list, std::uint8_t id) {
    for (const auto& c : list)
        if (c.id == id) return &c;
    return nullptr;
}

} // namespace

std::vector<TCategory> MergeCategories(std::vector<TCategory> now, const std::vector<TCategory>& base,
                                       const std::vector<TCategory>& mine) {
    // Being in the base but not in `mine` is what marks a removal here. With base {1, 2}, mine {1}
    // and file {1, 2, 3}, category 2 goes, while 3 stays because the base never had it.
    std::erase_if(now, [&](const TCategory& c) { return categoryOf(base, c.id) && !categoryOf(mine, c.id); });
    for (const auto& m : mine) {
        const TCategory* before = categoryOf(base, m.id);
        if (before && sameCategory(*before, m)) continue; // left alone here: the file's stands
        // Looked up afresh for each category, since push_back may move the elements and leave an
        // older pointer dangling.
        TCategory* there = nullptr;
        for (auto& n : now)
            if (!there && n.id == m.id) there = &n;
        if (there && !before && !sameCategory(*there, m)) {
            // Both programs made a new category under the same id: this one takes the lowest
            // free id, so that neither is lost.
            TCategory moved = m;
            // 0 means "none found yet" and keeps the search below running.
            moved.id = 0;
            // Only the ids in `now` count as taken. If the file holds 1 to 3 and this program
            // newly added a different 3 and a 4, its 3 becomes 4 and its own 4 then meets that
            // entry and becomes 5. Ids can thus shift, and the caller has to take them from the
            // merged result.
            for (int id = 1; id <= 255 && moved.id == 0; ++id)
                if (!categoryOf(now, static_cast<std::uint8_t>(id))) moved.id = static_cast<std::uint8_t>(id);
            if (moved.id != 0) now.push_back(moved);
            continue;
        }
        if (there)
            *there = m;
        else
            now.push_back(m);
    }
    return now;
}

std::optional<std::string> ChangeCategories(const std::filesystem::path& dataDir, const std::string& base,
                                            const TCategoryList& list, IMessages* messages) {
    const auto file = fileIn(dataDir, CategoriesFile);
    if (!readyForRewrite(file, CategoriesFile, messages,
                         [](std::string_view data, bool* damaged) { ParseCategories(data, damaged); }))
        return std::nullopt;
    std::string written;
    // `mine` goes through the serializer and the parser so that it is compared with the base in
    // the form the file can hold; a text that was converted or cut on storing does not then look
    // like a change. Both lists are parsed when the callback is created, before the file is
    // locked.
    const bool changed = paths::changeSharedFile(
        file, [&written, before = ParseCategories(base), mine = ParseCategories(SerializeCategories(list))](
                  const std::optional<std::string>& now) {
            TCategoryList merged;
            for (auto& c : MergeCategories(now ? ParseCategories(*now) : std::vector<TCategory>{}, before, mine))
                merged.Add(c);
            // Kept outside the callback so that the caller gets the very bytes handed to the file
            // and can use them as the base of its next change.
            written = SerializeCategories(merged);
            return std::optional<std::string>(written);
        });
    if (!changed) {
        show(messages, errorCreating(CategoriesFile, file, errno));
        return std::nullopt;
    }
    return written;
}

// Replaces the file with `list` alone. Unlike ChangeCategories it does not merge, so categories
// that another program has stored meanwhile are not carried over.
bool SaveCategories(const std::filesystem::path& dataDir, const TCategoryList& list, IMessages* messages) {
    const auto file = fileIn(dataDir, CategoriesFile);
    if (!readyForRewrite(file, CategoriesFile, messages,
                         [](std::string_view data, bool* damaged) { ParseCategories(data, damaged); }))
        return false;
    return writeSideFile(file, CategoriesFile, SerializeCategories(list), messages);
}

bool SetCategory(TCategoryList& list, TCategory& category, const std::string& name, const std::string& description) {
    bool known = false;
    // The id test in the loop condition skips the search for id 0, which is therefore always
    // treated as new.
    for (int i = 0; i < list.Count() && category.id != 0; ++i) known = known || list.Items(i).id == category.id;
    TCategory record;
    record.id = category.id;
    record.Name = name;
    record.Description = description;
    if (!known) {
        if (!list.AddCategory(record)) return false;
    } else {
        list.UpdateCategory(category.id, record);
    }
    // Copied back only after success: the caller then sees the id in use, and on failure its
    // category is as it was.
    category = record;
    return true;
}

TCategory GetCategory(const TCategoryList& list, int index) {
    return index >= 0 && index < list.Count() ? list.Items(index) : TCategory{};
}

std::string GetCategoryName(const TCategoryList& list, std::uint8_t id) {
    return id == 0 ? std::string() : list.GetCategoryName(id);
}

// ---- Provider.dat ------------------------------------------------------------------------

void ParseUserProviders(std::string_view bytes, TUserProviderList& list, bool* damaged) {
    Reader r(bytes);
    bool bad = false;
    try {
        while (!r.atEnd()) {
            // Added before it is filled, unlike in the other two parsers, which is why a damaged
            // file can leave a partly filled last entry. The parser appends to the list; emptying
            // it first is up to the caller.
            list.push_back(std::make_unique<TUserProviderEntry>());
            TUserProviderEntry& e = *list.back();
            auto lenUser = r.get<std::int32_t>();
            // Negative lengths are refused first, since the cast to an unsigned size would make
            // them huge. A length shorter than the field's full width is accepted.
            if (lenUser < 0 || lenUser > static_cast<std::int32_t>(TUserProviderEntry::UserNameWidth))
                throw RecordError("user name length beyond its field");
            e.UserName = r.zText(static_cast<std::size_t>(lenUser));
            auto lenProvider = r.get<std::int32_t>();
            if (lenProvider < 0 || lenProvider > static_cast<std::int32_t>(TUserProviderEntry::ProviderNameWidth))
                throw RecordError("provider name length beyond its field");
            e.ProviderName = r.zText(static_cast<std::size_t>(lenProvider));
            e.ProviderIndex = r.get<std::int32_t>();
            e.EntryNo = r.get<std::int32_t>();
            e.FollowBillingPeriods = r.get<std::uint8_t>();
            e.RefillDay = r.get<std::int32_t>();
            e.DoubleWhenBundled = r.get<std::uint8_t>();
            e.ShareActive = r.get<std::uint8_t>();
            e.SharePercent = r.get<std::int32_t>();
            r.block(e.SingleBytes);
            r.block(e.Block1);
            auto years = r.get<std::int32_t>();
            // Checked before the resize, so a wrong count cannot cause a huge allocation. The 48
            // added are the closing block behind the years: a count of 2 needs 2 * 386 + 48 = 820
            // bytes.
            if (years < 0 || !r.has(static_cast<std::size_t>(years) * TUserProviderEntryForYear::Size + 48))
                throw RecordError("year count beyond the file");
            e.Years.resize(static_cast<std::size_t>(years));
            for (auto& y : e.Years) {
                y.Year = r.get<std::int16_t>();
                for (auto& f : y.FreeLeft) f = r.get<std::int32_t>();
                for (auto& m : y.MonthCosts) m = r.getDouble();
                for (auto& blk : y.Reserved) r.block(blk);
            }
            r.block(e.Block2);
        }
    } catch (const RecordError&) {
        bad = true;
    }
    if (damaged) *damaged = bad;
}

std::string SerializeUserProviders(const TUserProviderList& list) {
    Writer w;
    for (const auto& p : list) {
        const TUserProviderEntry& e = *p;
        // Names are written at full width whatever their length, so a record's size depends only
        // on its years: 404 bytes plus 386 for each, or 1176 with two years.
        w.put<std::int32_t>(TUserProviderEntry::UserNameWidth);
        w.zText(e.UserName, TUserProviderEntry::UserNameWidth);
        w.put<std::int32_t>(TUserProviderEntry::ProviderNameWidth);
        w.zText(e.ProviderName, TUserProviderEntry::ProviderNameWidth);
        w.put<std::int32_t>(e.ProviderIndex);
        w.put<std::int32_t>(e.EntryNo);
        w.put<std::uint8_t>(e.FollowBillingPeriods);
        w.put<std::int32_t>(e.RefillDay);
        w.put<std::uint8_t>(e.DoubleWhenBundled);
        w.put<std::uint8_t>(e.ShareActive);
        w.put<std::int32_t>(e.SharePercent);
        w.block(e.SingleBytes);
        w.block(e.Block1);
        w.put<std::int32_t>(static_cast<std::int32_t>(e.Years.size()));
        for (const auto& y : e.Years) {
            w.put<std::int16_t>(y.Year);
            for (auto f : y.FreeLeft) w.put<std::int32_t>(f);
            for (auto m : y.MonthCosts) w.putDouble(m);
            for (const auto& blk : y.Reserved) w.block(blk);
        }
        w.block(e.Block2);
    }
    return std::move(w.out);
}

bool LoadUserProviders(const std::filesystem::path& dataDir, TUserProviderList& list, IMessages* messages) {
    ClearUserProviders(list);
    auto file = fileIn(dataDir, ProvidersFile);
    std::error_code ec;
    // An empty file is a valid one: the parser finds its end at once and reports no damage.
    if (!std::filesystem::exists(file, ec)) return writeSideFile(file, ProvidersFile, {}, messages);
    auto data = readSideFile(file);
    bool damaged = !data;
    if (data) ParseUserProviders(*data, list, &damaged);
    if (damaged) show(messages, data ? errorReading(ProvidersFile) : errorReading(ProvidersFile, file));
    return !damaged;
}

// The zero byte keeps pairs apart that would otherwise run together, such as "ab" + "c" and "a" +
// "bc". Names read from the file cannot contain one, because zText stops at the first zero.
std::string ProviderEntryKey(const TUserProviderEntry& e) { return e.UserName + '\0' + e.ProviderName; }

namespace {

std::unique_ptr<TUserProviderEntry> cloneEntry(const TUserProviderEntry& e) { return std::make_unique<TUserProviderEntry>(e); }

bool sameYear(const TUserProviderEntryForYear& a, const TUserProviderEntryForYear& b) {
    return a.Year == b.Year && a.FreeLeft == b.FreeLeft && a.MonthCosts == b.MonthCosts && a.Reserved == b.Reserved;
}

// Leaves out the names, which form the key, the entry number, which is assigned anew after a
// merge, and FreeHoursAssigned. Years are compared by position, so a different order counts as a
// change, but mergeEntry then matches them by year and finds nothing to take over.
bool sameEntry(const TUserProviderEntry& a, const TUserProviderEntry& b) {
    if (a.ProviderIndex != b.ProviderIndex || a.FollowBillingPeriods != b.FollowBillingPeriods ||
        a.RefillDay != b.RefillDay || a.DoubleWhenBundled != b.DoubleWhenBundled || a.ShareActive != b.ShareActive ||
        a.SharePercent != b.SharePercent || a.SingleBytes != b.SingleBytes || a.Block1 != b.Block1 ||
        a.Block2 != b.Block2 || a.Years.size() != b.Years.size())
        return false;
    for (std::size_t i = 0; i < a.Years.size(); ++i)
        if (!sameYear(a.Years[i], b.Years[i])) return false;
    return true;
}

// Decides one setting: with base 5 and file 7, a `mine` of 5 leaves the 7, while a `mine` of 6
// replaces it. If both sides changed it, this program's value wins.
template <class T>
void takeChanged(T& now, const T& base, const T& mine) {
    if (mine != base) now = mine;
}

const TUserProviderEntryForYear* yearOf(const TUserProviderEntry& e, std::int16_t year) {
    for (const auto& y : e.Years)
        if (y.Year == year) return &y;
    return nullptr;
}

void mergeYear(TUserProviderEntryForYear& now, const TUserProviderEntryForYear& base,
               const TUserProviderEntryForYear& mine, std::int32_t grant) {
    for (std::size_t m = 0; m < 12; ++m) {
        if (mine.FreeLeft[m] != base.FreeLeft[m]) {
            if (now.FreeLeft[m] == base.FreeLeft[m]) {
                now.FreeLeft[m] = mine.FreeLeft[m];
            } else {
                // Both booked this month: what each used comes off the month's free time.
                const auto value = [grant](std::int32_t left) -> std::int64_t { return left == -1 ? grant : left; };
                // With base 3600, file 3000 and mine 3300, the 600 and 300 seconds used both come
                // off: 3000 + 3300 - 3600 = 2700. A value of -1 enters as the grant, since it is a
                // marker and not an amount. The sum is 64 bits wide because two 32-bit values
                // could overflow.
                const std::int64_t left = value(now.FreeLeft[m]) + value(mine.FreeLeft[m]) - value(base.FreeLeft[m]);
                // The lower bound of 0 also keeps the result away from -1, which would make a
                // used-up month look untouched.
                now.FreeLeft[m] = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
            }
        }
        if (mine.MonthCosts[m] != base.MonthCosts[m]) {
            if (now.MonthCosts[m] == base.MonthCosts[m])
                now.MonthCosts[m] = mine.MonthCosts[m];
            else
                now.MonthCosts[m] = std::max(0.0, now.MonthCosts[m] + (mine.MonthCosts[m] - base.MonthCosts[m]));
        }
    }
    // Taken as a whole: a change in one of the five blocks brings all five from this program.
    takeChanged(now.Reserved, base.Reserved, mine.Reserved);
}

void mergeEntry(TUserProviderEntry& now, const TUserProviderEntry& base, const TUserProviderEntry& mine,
                std::int32_t grant) {
    takeChanged(now.ProviderIndex, base.ProviderIndex, mine.ProviderIndex);
    takeChanged(now.FollowBillingPeriods, base.FollowBillingPeriods, mine.FollowBillingPeriods);
    takeChanged(now.RefillDay, base.RefillDay, mine.RefillDay);
    takeChanged(now.DoubleWhenBundled, base.DoubleWhenBundled, mine.DoubleWhenBundled);
    takeChanged(now.ShareActive, base.ShareActive, mine.ShareActive);
    takeChanged(now.SharePercent, base.SharePercent, mine.SharePercent);
    takeChanged(now.SingleBytes, base.SingleBytes, mine.SingleBytes);
    takeChanged(now.Block1, base.Block1, mine.Block1);
    takeChanged(now.Block2, base.Block2, mine.Block2);
    // Visits only the years this program holds, so a year missing here but present in the file
    // stays.
    for (const auto& y : mine.Years) {
        const TUserProviderEntryForYear* before = yearOf(base, y.Year);
        // Stands in as the base for a year the base does not have. If both programs began that
        // year, with a grant of 3600, 3300 left in the file and 3000 here, the month comes to
        // 2700.
        const TUserProviderEntryForYear fresh = TUserProviderEntryForYear::New(y.Year);
        if (before && sameYear(*before, y)) continue;
        TUserProviderEntryForYear* there = nullptr;
        for (auto& n : now.Years)
            if (n.Year == y.Year) there = &n;
        if (!there) {
            now.Years.push_back(fresh);
            // Taken after the push_back, which may have moved the years. When the year is new on
            // this side, the added item equals its base and this program's values go in as they
            // are.
            there = &now.Years.back();
        }
        mergeYear(*there, before ? *before : fresh, y, grant);
    }
}

} // namespace

void MergeUserProviders(TUserProviderList& now, const TUserProviderList& base, const TUserProviderList& mine,
                        const ProviderGrants& grants) {
    // The pointers refer to entries owned by `base` and `mine`, which must not change during the
    // merge. If a key occurs twice, emplace keeps the first.
    std::map<std::string, const TUserProviderEntry*> baseBy, mineBy;
    for (const auto& e : base) baseBy.emplace(ProviderEntryKey(*e), e.get());
    for (const auto& e : mine) mineBy.emplace(ProviderEntryKey(*e), e.get());
    // Removed here: gone from the file too.
    std::erase_if(now, [&](const auto& e) {
        const std::string key = ProviderEntryKey(*e);
        return baseBy.count(key) && !mineBy.count(key);
    });
    for (const auto& m : mine) {
        const std::string key = ProviderEntryKey(*m);
        const auto b = baseBy.find(key);
        const TUserProviderEntry* before = b == baseBy.end() ? nullptr : b->second;
        if (before && sameEntry(*before, *m)) continue; // left alone here: the file's stands
        TUserProviderEntry* there = nullptr;
        for (auto& n : now)
            if (!there && ProviderEntryKey(*n) == key) there = n.get();
        if (!there) {
            // Added here, or changed here and removed by the other: this program's entry.
            now.push_back(cloneEntry(*m));
            continue;
        }
        // The base for an entry that both programs added: each setting that is not zero here
        // counts as changed by this program, and the others keep the file's value.
        TUserProviderEntry empty;
        empty.UserName = m->UserName;
        empty.ProviderName = m->ProviderName;
        const auto grant = grants.find(key);
        // Without a grant for the key, an untouched month counts as 0 free seconds.
        mergeEntry(*there, before ? *before : empty, *m, grant == grants.end() ? 0 : grant->second);
    }
    // Has to come last, as the number is the final position in the list, counted from 0.
    for (std::size_t i = 0; i < now.size(); ++i) now[i]->EntryNo = static_cast<std::int32_t>(i);
}

bool ChangeUserProviders(const std::filesystem::path& dataDir, paths::FileChange change, IMessages* messages,
                         const SharedFileChanger& changer) {
    const auto file = fileIn(dataDir, ProvidersFile);
    if (!readyForRewrite(file, ProvidersFile, messages, [](std::string_view data, bool* damaged) {
            TUserProviderList read;
            ParseUserProviders(data, read, damaged);
        }))
        return false;
    // Whatever the changer returns is passed on as the result. The check above has only looked at
    // the file; the new contents come from `change`.
    if (changer) return changer(file, std::move(change));
    if (paths::changeSharedFile(file, change)) return true;
    show(messages, errorCreating(ProvidersFile, file, errno));
    return false;
}

bool SaveUserProviders(const std::filesystem::path& dataDir, const TUserProviderList& list, IMessages* messages,
                       const std::function<bool(const std::filesystem::path&, std::string_view)>& write) {
    const auto file = fileIn(dataDir, ProvidersFile);
    if (!readyForRewrite(file, ProvidersFile, messages, [](std::string_view data, bool* damaged) {
            TUserProviderList read;
            ParseUserProviders(data, read, damaged);
        }))
        return false;
    // The serialized bytes are a temporary that lives only until `write` returns, so a writer that
    // works later must copy them.
    if (write) return write(file, SerializeUserProviders(list));
    return writeSideFile(file, ProvidersFile, SerializeUserProviders(list), messages);
}

} // namespace kalmora::sidefiles
