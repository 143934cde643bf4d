/*
 * Turns command-line text into argument lists and argument lists into start options.
 * ProcessArguments and SplitCommandLine each produce a list, from the running process or from a
 * given text; ParseCommandLineArgs reads such a list but begins at index 1, so a list made by
 * SplitCommandLine needs its first entry to be the program. Parsing collects the switches first,
 * then checks their values, and settles contradictions last.
 */
#include "settings/CommandLine.h"

#include "platform/Paths.h"
#include "settings/Services.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// One conflict between two monitoring switches: tell the user, let chance decide, tell again.
// A draw of 0 clears `onZero`, any other draw clears `onOne`.
void settle(const char* question, bool& onZero, bool& onOne, IMessages* messages,
            const std::function<int()>& randomDraw) {
    if (messages) messages->ProgMsgBox(question, "Kommandozeilenparameter kollidieren", mkInformation, mbOK);
    // Without a draw function the result counts as 0, so onZero is the switch that loses.
    int draw = randomDraw ? randomDraw() : 0;
    if (draw == 0)
        onZero = false;
    else
        onOne = false;
    if (messages) messages->ProgMsgBox("Die Entscheidung lautet... Na?", "Ich denke mal nach...", mkFehler, mbOK);
}

} // namespace

void ParseCommandLineArgs(const std::vector<std::string>& args, TCommandLineOptions& out, IMessages* messages,
                          const std::function<int()>& randomDraw) {
    out.UseTAPI = false;
    out.UseCom = false;
    out.UseCapiRas = false;
    out.UserGiven = false;
    out.ShutDown = false;
    out.ExceptionLog = false;
    out.KeepNT = true;
    out.Keep98 = true;

    std::string comParam, userParam;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Upper-casing makes the switches case-insensitive. Most are found anywhere in the
        // argument, whereas the two compared with == must match it whole. If a value switch is
        // repeated, the last one counts.
        const std::string p = MyTools.UpperCaseGerman(args[i]);
        if (contains(p, "/USECOM:")) {
            out.UseCom = true;
            comParam = p;
        }
        if (contains(p, "/USERAS") || contains(p, "/USECAPI") || contains(p, "/USECAPIRAS")) out.UseCapiRas = true;
        if (contains(p, "/USETAPI")) out.UseTAPI = true;
        if (contains(p, "/USER:")) {
            out.UserGiven = true;
            userParam = p;
        }
        if (contains(p, kSwitchNoNT)) out.KeepNT = false;
        if (contains(p, kSwitchNo98)) out.Keep98 = false;
        if (p == "/SHUTDOWN") out.ShutDown = true;
        if (p == "/EXCEPTIONLOG") out.ExceptionLog = true;
    }

    if (out.UseCom) {
        // "/USECOM:" has eight characters, so index 8 is the first one after the colon; with
        // nothing there, port 1 is taken. Only one digit is read: "/USECOM:12" gives port 1.
        char digit = comParam.size() < 9 ? '1' : comParam[8];
        if (digit >= '0' && digit <= '9') {
            int port = digit - '0';
            // Ports are held to 1..4: 0 becomes 1, and 7 becomes 4.
            if (port == 0) port = 1;
            if (port > 4) port = 4;
            out.ComPort = static_cast<std::uint16_t>(port);
        } else {
            // A non-digit withdraws COM monitoring here, before the collision checks, so it cannot
            // push out another switch.
            out.UseCom = false;
        }
    }

    if (out.UserGiven) {
        std::string name = userParam.substr(userParam.find(':') + 1);
        if (name.empty())
            out.UserGiven = false;
        else
            out.UserName = name;
    }

    // Each check sees what the previous one left, so at most one kind of monitoring survives. With
    // all three set and draws of 0, COM goes first, then TAPI, and CAPI/RAS remains.
    if (out.UseCom && out.UseCapiRas)
        settle("Was wollen Sie eigentlich? CAPI-/RAS- oder COM-Überwachung? Der Zufall entscheidet...", out.UseCom,
               out.UseCapiRas, messages, randomDraw);
    if (out.UseTAPI && out.UseCapiRas)
        settle("Was wollen Sie eigentlich? TAPI- oder CAPI-/RAS-Überwachung? Der Zufall entscheidet...", out.UseTAPI,
               out.UseCapiRas, messages, randomDraw);
    if (out.UseCom && out.UseTAPI)
        settle("Was wollen Sie eigentlich? COM- oder TAPI-Überwachung? Der Zufall entscheidet...", out.UseTAPI,
               out.UseCom, messages, randomDraw);
}

std::vector<std::string> ProcessArguments() {
    std::vector<std::string> args;
    // An unreadable file yields an empty list, without even the program's name.
    const std::string all = paths::readFile("/proc/self/cmdline").value_or(std::string());
    std::size_t start = 0;
    while (start < all.size()) {
        // Arguments are separated by NUL bytes, so an empty argument is kept as an empty string.
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    std::string cur;
    // inArg is tracked apart from cur so that a bare "" still yields an empty argument.
    bool inArg = false, quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) {
                args.push_back(cur);
                cur.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        inArg = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote then opens or closes a group.
                cur.append(n / 2, '\\');
                if (n % 2 == 1) {
                    cur += '"';
                    ++i;
                }
                // an even count leaves the quote to the next pass as a group mark
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                cur += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        cur += c;
        ++i;
    }
    // Text ending inside an open quote still delivers its last argument.
    if (inArg) args.push_back(cur);
    return args;
}

} // namespace kalmora
