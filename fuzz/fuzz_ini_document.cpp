// Feeds arbitrary bytes to the INI reader. Whatever it reads is written back unchanged
// (text() of a document not edited is the input, as UTF-8, with a line break added after a
// last line that had none), it reads back as the same document, and an edit reads back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kalmora::IniDocument;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(bytes);
    const std::string text = doc.text();
    if (!doc.readAsWindows1252()) {
        if (text.compare(0, bytes.size(), bytes) != 0) std::abort();
        const std::string_view added = std::string_view(text).substr(std::min(text.size(), bytes.size()));
        if (!added.empty() && added != "\n" && added != "\r\n") std::abort();
    }
    // The text written reads as the same document.
    IniDocument again = IniDocument::parse(text);
    if (again.text() != text || again.sectionNames() != doc.sectionNames()) std::abort();
    for (const auto& section : doc.sectionNames()) {
        if (again.entries(section) != doc.entries(section)) std::abort();
        for (const auto& [key, value] : doc.entries(section))
            if (doc.value(section, key) != value) std::abort();
    }
    // An edit reads back: the last section gets a key whose value is taken from the input.
    const auto sections = doc.sectionNames();
    const std::string section = sections.empty() ? std::string("S") : sections.back();
    const std::string value(bytes.substr(0, std::min<std::size_t>(bytes.size(), 16)));
    if (again.setValue(section, "FuzzKey", value)) {
        IniDocument edited = IniDocument::parse(again.text());
        auto got = edited.value(section, "FuzzKey");
        if (!got) std::abort();
    }
    return 0;
}
