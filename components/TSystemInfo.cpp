/*
 * Turns raw figures about the machine into display texts and formats the program's compile date.
 * On a timer tick TSystemInfo has its ISystemFacts read a SystemFacts, MakeSystemTexts turns that
 * and the clock's time into a SystemTexts, and the result is compared with the previous one to
 * decide whether OnNewValues is called. LinuxSystemFacts is the implementation for Linux; a figure
 * it cannot obtain mostly stays at zero or empty, and some of these get a substitute text.
 * TCompileInfo works apart from this: its format selects a pattern, which FormatMoment expands
 * when a date is stamped.
 */
#include "components/TSystemInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "CompileInfoValues.h"
#include "platform/Clock.h"
#include "platform/InFile.h"
#include "settings/GermanNames.h"

namespace kalmora {

namespace {

std::string grouped(std::uint64_t v) {
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in where the number of digits still to come is a multiple of three: 1234567
        // gets one before the 2 and one before the 5, giving "1.234.567". The test i > 0 prevents
        // a leading dot in "123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Values of /proc/meminfo in bytes, by name.
std::map<std::string, std::uint64_t> readMeminfo() {
    std::map<std::string, std::uint64_t> out;
    InFile in("/proc/meminfo");
    std::string name;
    std::uint64_t kb = 0;
    std::string unit;
    std::string lineText;
    while (std::getline(in, lineText)) {
        std::istringstream line(lineText);
        // Lines without a number after the name are skipped. "MemAvailable:  8000 kB" is stored as
        // "MemAvailable" with 8192000; the colon has to go, because the lookups in read() use the
        // bare name.
        if (line >> name >> kb) {
            if (!name.empty() && name.back() == ':') name.pop_back();
            out[name] = kb * 1024;
        }
    }
    return out;
}

std::string cpuModel() {
    InFile in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The comparison is case-sensitive and anchored at the line start, so the numeric "model"
        // line of x86 systems does not match. The first match with a colon wins, as the entry
        // repeats for further processors.
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                const auto start = v.find_first_not_of(" \t");
                return start == std::string::npos ? std::string() : v.substr(start);
            }
        }
    }
    return {};
}

class LinuxSystemFacts : public ISystemFacts {
public:
    explicit LinuxSystemFacts(std::string dataDir) : dataDir_(std::move(dataDir)) {}

    SystemFacts read() override {
        SystemFacts f;
        struct sysinfo si {};
        if (::sysinfo(&si) == 0) {
            // sysinfo counts memory in blocks of mem_unit bytes. A unit of 0 is taken as 1, since
            // it would otherwise turn all four figures into 0. The 64-bit type also keeps the
            // products from overflowing where long has 32 bits.
            const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
            f.totalPhys = si.totalram * unit;
            f.availPhys = si.freeram * unit;
            f.totalPageFile = si.totalswap * unit;
            f.availPageFile = si.freeswap * unit;
        }
        const auto mem = readMeminfo();
        auto value = [&](const char* name) {
            const auto it = mem.find(name);
            return it == mem.end() ? std::uint64_t{0} : it->second;
        };
        // MemAvailable counts reclaimable cache as available, which freeram does not, so it is
        // preferred. When the entry is absent the lookup gives 0 and the sysinfo figure stays.
        if (value("MemAvailable")) f.availPhys = value("MemAvailable");
        f.totalVirtual = value("CommitLimit");
        const std::uint64_t committed = value("Committed_AS");
        // Linux can commit more than the limit when overcommit is allowed. The comparison then
        // yields 0, where the unsigned subtraction would wrap to an enormous number.
        f.availVirtual = f.totalVirtual > committed ? f.totalVirtual - committed : 0;

        char host[256] = {};
        // One byte less than the buffer is offered, so the zero-filled last byte terminates the
        // name even if it was cut.
        if (::gethostname(host, sizeof host - 1) == 0) f.computerName = host;
        // getpwuid returns null for a user id without an entry, and its result lies in storage
        // that a later call may overwrite, so the name is copied at once.
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) f.userName = pw->pw_name;

        f.osName = "Linux";
        const std::string kernel = QSysInfo::kernelVersion().toStdString();
        int consumed = 0;
        // %n stores the characters read so far and does not count in the result, hence 2. For
        // "6.1.0-18-amd64" consumed is 3, the rest is ".0-18-amd64", and without its dot the build
        // is "0-18-amd64".
        if (std::sscanf(kernel.c_str(), "%d.%d%n", &f.versionMajor, &f.versionMinor, &consumed) == 2) {
            f.build = kernel.substr(consumed);
            if (!f.build.empty() && f.build[0] == '.') f.build.erase(0, 1);
        }
        f.prettyName = QSysInfo::prettyProductName().toStdString();
        f.cpu = cpuModel();
        f.numCpus = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
        // Screens exist only with a GUI application; under a plain QCoreApplication, or none, both
        // sizes stay 0.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            if (const QScreen* s = QGuiApplication::primaryScreen()) {
                f.screenWidth = s->geometry().width();
                f.screenHeight = s->geometry().height();
            }
        if (QCoreApplication::instance()) f.programDir = QCoreApplication::applicationDirPath().toStdString();
        f.dataDir = dataDir_;
        return f;
    }

private:
    std::string dataDir_;
};

}  // namespace

std::unique_ptr<ISystemFacts> makeLinuxSystemFacts(std::string dataDir) {
    return std::make_unique<LinuxSystemFacts>(std::move(dataDir));
}

// The limits are decimal but the divisors binary, and division drops the remainder: 1500000 gives
// "1.464 KByte", 9999999 gives "9.765 KByte" and 10000000 gives "9 MByte".
std::string SizeText(std::uint64_t bytes) {
    if (bytes <= 999999) return grouped(bytes) + " Byte";
    if (bytes > 9999999) {
        const std::uint64_t mb = bytes / 1048576;
        return mb == 0 ? "0 Byte" : grouped(mb) + " MByte";
    }
    return grouped(bytes / 1024) + " KByte";
}

std::string TwoDigitNumber(int n) {
    // Appended, not "0" + …: GCC 12 warns falsely of an oversized copy there when optimising.
    return (n >= 1 && n <= 9) ? std::string("0").append(std::to_string(n)) : std::to_string(n);
}

SystemTexts MakeSystemTexts(const SystemFacts& f, int day, int month, int year, int hour, int minute) {
    SystemTexts t;
    t.CurrentDate = twoDigits(day) + "." + twoDigits(month) + "." + std::to_string(year);
    // Without seconds, the clock alone changes the texts once a minute, although the timer ticks
    // each second.
    t.CurrentTime = twoDigits(hour) + ":" + twoDigits(minute);
    // A total of 0 gives 0 rather than a division by zero, and min keeps the unsigned difference
    // from wrapping. Multiplying comes before dividing: 8000 in total with 3000 available is
    // 500000 / 8000 = 62.
    const std::uint64_t load = f.totalPhys ? (f.totalPhys - std::min(f.availPhys, f.totalPhys)) * 100 / f.totalPhys : 0;
    t.MemLoadPercent = std::to_string(load) + " %";
    t.TotalPhys = SizeText(f.totalPhys);
    t.AvailPhys = SizeText(f.availPhys);
    t.TotalPageFile = SizeText(f.totalPageFile);
    t.AvailPageFile = SizeText(f.availPageFile);
    t.TotalVirtual = SizeText(f.totalVirtual);
    t.AvailVirtual = SizeText(f.availVirtual);
    t.ComputerName = f.computerName;
    t.UserName = f.userName;
    t.OS = f.osName.empty() ? "Unbekanntes System" : f.osName;
    // Minor 1 is padded and 0 is not: 6.1 becomes "6.01", 6.0 stays "6.0" and 6.12 stays "6.12".
    const std::string version = std::to_string(f.versionMajor) + "." + TwoDigitNumber(f.versionMinor);
    t.WinVersion = version;
    t.WinBuild = f.build;
    t.FullWinVersion = (f.prettyName.empty() ? t.OS : f.prettyName) + " Version " + version + " [Build " + f.build + "]";
    t.CPU = f.cpu.empty() ? "Unbekannt" : f.cpu;
    t.NumCPUs = std::to_string(f.numCpus);
    t.ScreenHeight = std::to_string(f.screenHeight);
    t.ScreenWidth = std::to_string(f.screenWidth);
    t.WinDir = f.programDir;
    t.SysDir = f.dataDir;
    return t;
}

// Takes ownership of `facts`, which must not be null, but merely borrows `clock`, which must
// outlive this object. Texts() is empty until the first tick or a direct Refresh.
TSystemInfo::TSystemInfo(std::unique_ptr<ISystemFacts> facts, const IClock* clock, QObject* parent)
    : QObject(parent), facts_(std::move(facts)), clock_(clock) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
    timer_.start();
}

TSystemInfo::~TSystemInfo() { timer_.stop(); }

void TSystemInfo::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on)
        timer_.start();
    else
        timer_.stop();
}

bool TSystemInfo::Refresh() {
    const LocalDateTime now = clock_ ? clock_->now() : clock().now();
    SystemTexts fresh = MakeSystemTexts(facts_->read(), now.day, now.month, now.year, now.hour, now.minute);
    // Compare before the move below replaces texts_. The first call compares with empty texts and
    // so reports a change.
    const bool changed = !(fresh == texts_);
    texts_ = std::move(fresh);
    return changed;
}

void TSystemInfo::TimerTick() {
    // Stopped while the work runs, so a handler that opens its own event loop gets no nested
    // ticks. enabled_ is read again afterwards because the handler may have called
    // SetEnabled(false); it must not delete this object.
    timer_.stop();
    if (Refresh() && OnNewValues) OnNewValues();
    if (enabled_) timer_.start();
}

TCompileInfo::TCompileInfo()
    : Version(KALMORA_VERSION_TEXT), Build(KALMORA_BUILD_NUMBER), CompileDate(KALMORA_COMPILE_DATE),
      CompanyName("Kalmora") {
    buildPattern();
}

void TCompileInfo::buildPattern() {
    switch (format_) {
    case TDateTimeFormat::tfDefault: pattern_ = "dd.mm.yyyy tt"; break;
    case TDateTimeFormat::tfShortDate: pattern_ = "ddddd"; break;
    case TDateTimeFormat::tfLongDate: pattern_ = "dddddd"; break;
    case TDateTimeFormat::tfAbbreviated: pattern_ = DateOnly ? "yy mmm ddd" : "yy mmm ddd t"; break;
    case TDateTimeFormat::tfFullName: pattern_ = DateOnly ? "yyyy mmmm dddd" : "yyyy mmmm dddd tt"; break;
    }
}

void TCompileInfo::SetFormat(TDateTimeFormat format) {
    if (format != format_) format_ = format;
    buildPattern();
    // Stamps the date again in the new pattern when Update is on and a DesignClock is set;
    // otherwise CompileDate keeps its old form.
    SetUpdate(update_);
}

void TCompileInfo::SetUpdate(bool on) {
    if (on && DesignClock) {
        buildPattern(); // DateOnly may have changed since
        LocalDateTime moment = DesignClock->now();
        // Patterns that still contain a time then show midnight: tfDefault ends in "00:00:00".
        if (DateOnly) moment.hour = moment.minute = moment.second = moment.millisecond = 0;
        CompileDate = FormatMoment(pattern_, moment);
    }
    update_ = on;
}

std::string TCompileInfo::FormatMoment(const std::string& pattern, const LocalDateTime& t) {
    static constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    static constexpr const char* kShortDays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    auto two = [](int v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", v);
        return std::string(buf);
    };
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // n is the length of the run of equal characters, and that length selects the form: in
        // "dd.mm.yyyy" the runs are 2, 1, 2, 1 and 4 long.
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        i += n;
        switch (c) {
        // dayOfWeek() 1 maps to index 0, "So", and 7 to index 6, "Sa". Five or more letters expand
        // through a second call, whose patterns hold no such long run, so the recursion ends
        // there.
        case 'd':
            if (n == 1) out += std::to_string(t.day);
            else if (n == 2) out += two(t.day);
            else if (n == 3) out += kShortDays[(t.dayOfWeek() + 6) % 7];
            else if (n == 4) out += kGermanDayNames[static_cast<std::size_t>((t.dayOfWeek() + 6) % 7)];
            else if (n == 5) out += FormatMoment("dd.mm.yyyy", t);
            else out += FormatMoment("dddd, d. mmmm yyyy", t);
            break;
        // 'm' means the month even next to hours; minutes need 'n'.
        case 'm':
            if (n == 1) out += std::to_string(t.month);
            else if (n == 2) out += two(t.month);
            else if (n == 3) out += kShortMonths[(t.month + 11) % 12];
            else out += kGermanMonthNames[static_cast<std::size_t>((t.month + 11) % 12)];
            break;
        case 'y': out += n <= 2 ? two(t.year % 100) : std::to_string(t.year); break;
        case 't': out += FormatMoment(n == 1 ? "hh:nn" : "hh:nn:ss", t); break;
        case 'h': out += n == 1 ? std::to_string(t.hour) : two(t.hour); break;
        case 'n': out += n == 1 ? std::to_string(t.minute) : two(t.minute); break;
        case 's': out += n == 1 ? std::to_string(t.second) : two(t.second); break;
        // Other characters, capitals included, are copied with their full run. There is no
        // quoting, so the pattern letters themselves cannot appear as literal text.
        default: out.append(n, c);
        }
    }
    return out;
}

}  // namespace kalmora
