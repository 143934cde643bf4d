// Feeds arbitrary bytes to the readers of what other programs and computers send the monitors
// (the first byte chooses): the FRITZ!web DSL event file (dBase), the router program's shared
// block and the lines of a Vermittla server. Whatever is read must stay within its bounds and
// reach the memo without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "monitoring/DBaseTable.h"
#include "monitoring/MonitorOutput.h"
#include "monitoring/PeerText.h"
#include "monitoring/TAVMFRITZDSL.h"
#include "monitoring/TICSMonitor.h"
#include "monitoring/TNetzvogtClass.h"
#include "platform/NameCase.h"

using namespace kalmora;

namespace {

bool clean(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

struct CheckedMemo : IMonitorMemo {
    int lines = 0;
    int LineCount() const override { return lines; }
    void Clear() override { lines = 0; }
    void Append(const std::string& line) override {
        if (!clean(line)) std::abort();
        ++lines;
    }
};

struct CheckedLogs : IMonitorLogs {
    void open(LogKind) override {}
    void close(LogKind) override {}
    void write(LogKind, const std::string& text) override {
        if (!clean(text) || text.size() > 4 * kICSMaxLine + 64) std::abort();
    }
};

void dbase(std::string_view bytes) {
    const auto file = fuzz::DataFolder() / "FRIDSLEV.DBF";
    fuzz::WriteFile(file, bytes);
    DBaseTable t;
    if (!t.Open(file)) return;
    if (static_cast<std::uint64_t>(t.RecordCount()) * 2 > bytes.size()) std::abort(); // records need room
    const std::uint32_t last = t.RecordCount();
    for (std::uint32_t r = last > 20 ? last - 20 : 0; r < last; ++r)
        for (const DBaseField& f : t.Fields()) {
            // A name is looked up to its first field; later fields of the same name are not reached.
            const DBaseField* first = &f;
            for (const DBaseField& g : t.Fields())
                if (names::equalNoCase(g.Name, f.Name)) {
                    first = &g;
                    break;
                }
            const auto text = t.FieldText(r, f.Name);
            if (text && characters(*text) > first->Length) std::abort();
        }
    if (const auto m = t.LastRecordText("MELDUNG")) (void)FritzPeerOfEvent(*m);
}

void router(std::string_view bytes) {
    RouterBlock b;
    if (!ReadRouterBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), b)) {
        if (bytes.size() >= static_cast<std::size_t>(kRouterBlockSize)) std::abort();
        return;
    }
    std::size_t dots = 0;
    for (char c : b.Address) dots += c == '.';
    if (dots > kRouterMaxAddressBytes - 1 || characters(b.Name) > kRouterNameLength || !clean(b.Name)) std::abort();
}

void server(std::string_view bytes) {
    static CheckedMemo memo;
    static CheckedLogs logs;
    static TMediaMode media;
    static TICSMonitor client(ICSServices{&memo, &logs, &media, nullptr});
    client.SetLog(true);
    PeerLineBuffer lines(kICSMaxLine);
    lines.Feed(bytes.data(), bytes.size(), [&](const std::string& line) {
        if (line.size() > kICSMaxLine) std::abort();
        client.HandleLine(line);
        if (characters(client.ConnectionName) > kICSMaxText || !clean(client.ConnectionName)) std::abort();
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: dbase(bytes); break;
    case 1: router(bytes); break;
    default: server(bytes); break;
    }
    return 0;
}
