// The command line of the program, read once while the main window starts.

#include <cstdlib>

#include "settings/THelpToolsClass.h"

namespace kalmora {

void THelpToolsClass::ParseCommandLine(TCommandLineOptions& options) { ParseCommandLine(ProcessArguments(), options); }

void THelpToolsClass::ParseCommandLine(const std::vector<std::string>& args, TCommandLineOptions& options) {
    // The main window seeds the generator from the clock before it asks.
    static const std::function<int()> platformDraw = [] { return std::rand() % 2; };
    ParseCommandLineArgs(args, options, Services.messages, RandomDraw ? RandomDraw : platformDraw);
}

} // namespace kalmora
