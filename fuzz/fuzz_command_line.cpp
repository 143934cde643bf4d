// Feeds arbitrary text to the command line: split at NUL bytes into the program's arguments
// for the switch reader, and whole to the split of a parameter text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"kalmora"};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
            args.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    TCommandLineOptions opts;
    ParseCommandLineArgs(args, opts, nullptr, [] { return 0; });
    (void)SplitCommandLine(text);
    return 0;
}
