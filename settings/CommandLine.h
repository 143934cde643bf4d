#pragma once
// The program's command-line switches, and the split of a parameter text into arguments.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora {

class IMessages;

// What the command line asks for; the main window reads these while it starts.
struct TCommandLineOptions {
    bool UseTAPI = false;
    bool UseCom = false;
    std::uint16_t ComPort = 1;   // left unchanged unless "/USECOM:" is given
    bool UseCapiRas = false;
    bool UserGiven = false;
    std::string UserName;        // left unchanged unless "/USER:" is given; upper case
    bool ShutDown = false;       // end after the next connection
    bool ExceptionLog = false;
    bool KeepNT = true;          // cleared by "/NoNT"
    bool Keep98 = true;          // cleared by "/No98"
};

// The two switches that clear the NT and the 98/Me version flags.
inline constexpr std::string_view kSwitchNoNT = "/NONT";
inline constexpr std::string_view kSwitchNo98 = "/NO98";

// Reads the switches of `args` (args[0], the program itself, is skipped) into `out`. Two
// monitoring switches that contradict each other are settled by `randomDraw` (0 or 1)
// after telling the user through `messages` (null: nothing shown).
void ParseCommandLineArgs(const std::vector<std::string>& args, TCommandLineOptions& out, IMessages* messages,
                          const std::function<int()>& randomDraw);

// The command line of this process (/proc/self/cmdline), program first.
std::vector<std::string> ProcessArguments();

// Splits a parameter text the way a Windows command line is split: blanks and tabs separate,
// double quotes group (a doubled quote inside a group is one quote), backslashes are literal
// except before a quote (2n backslashes + quote: n backslashes and a group mark; 2n+1: n
// backslashes and a literal quote).
std::vector<std::string> SplitCommandLine(std::string_view text);

} // namespace kalmora
