#pragma once
// Texts about the computer and the system (date and time, memory, computer and user name,
// system version, processor, screen size, program and data folders), refreshed once a second;
// OnNewValues is called only when a text changed.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kalmora {

class IClock;
struct LocalDateTime;

// The raw figures one refresh reads.
struct SystemFacts {
    std::uint64_t totalPhys = 0, availPhys = 0;      // RAM
    std::uint64_t totalPageFile = 0, availPageFile = 0;  // swap
    std::uint64_t totalVirtual = 0, availVirtual = 0;    // commit limit and what is left of it
    std::string computerName, userName;
    std::string osName;           // short name of the system, e.g. "Linux"
    int versionMajor = 0, versionMinor = 0;
    std::string build;            // kernel release after major.minor, e.g. "0-18-amd64"
    std::string prettyName;       // e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string cpu;              // processor model, empty when unknown
    int numCpus = 0;
    int screenWidth = 0, screenHeight = 0;
    std::string programDir, dataDir;
};

class ISystemFacts {
public:
    virtual ~ISystemFacts() = default;
    virtual SystemFacts read() = 0;
};

// Reads sysinfo(2), /proc/meminfo, /proc/cpuinfo, the host and user names, the kernel release,
// the primary screen and the program folder; `dataDir` is passed through.
std::unique_ptr<ISystemFacts> makeLinuxSystemFacts(std::string dataDir);

// "999.999 Byte", "1.464 KByte", "512 MByte": Byte up to 999999, KByte up to 9999999, MByte above.
std::string SizeText(std::uint64_t bytes);
// A one-digit number other than 0 gets a leading "0".
std::string TwoDigitNumber(int n);

struct SystemTexts {
    std::string CurrentDate, CurrentTime, MemLoadPercent, TotalPhys, AvailPhys, TotalPageFile,
        AvailPageFile, TotalVirtual, AvailVirtual, ComputerName, UserName, OS, WinVersion, WinBuild,
        FullWinVersion, CPU, NumCPUs, ScreenHeight, ScreenWidth, WinDir, SysDir;
    bool operator==(const SystemTexts&) const = default;
};

SystemTexts MakeSystemTexts(const SystemFacts& facts, int day, int month, int year, int hour, int minute);

class TSystemInfo : public QObject {
public:
    // `clock` null: the process clock.
    TSystemInfo(std::unique_ptr<ISystemFacts> facts, const IClock* clock = nullptr, QObject* parent = nullptr);
    ~TSystemInfo() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // Reads everything anew; true when any text differs from before.
    bool Refresh();
    // One timer step: refresh, and call OnNewValues on a change.
    void TimerTick();
    const SystemTexts& Texts() const { return texts_; }
    std::function<void()> OnNewValues;
    QTimer& Timer() { return timer_; }

private:
    std::unique_ptr<ISystemFacts> facts_;
    const IClock* clock_;
    QTimer timer_;
    bool enabled_ = true;
    SystemTexts texts_;
};

// How the compile date is written (the letters of the date patterns: "dd" day, "mm" month,
// "yyyy"/"yy" year, "ddd"/"dddd" short and long weekday, "mmm"/"mmmm" short and long month,
// "ddddd" short and "dddddd" long date, "t" short and "tt" long time; German names).
enum class TDateTimeFormat { tfDefault, tfShortDate, tfLongDate, tfAbbreviated, tfFullName };

// Version, build and compile date of the program. The program's values are fixed when the build is
// configured, as a form keeps what was stored at design time: Version "3.10", Build 1100, Format
// tfDefault, Update on. At run time the date stays as stored; only a component being designed
// (DesignClock set) stamps the present moment when Update is switched on or the format changes.
class TCompileInfo {
public:
    TCompileInfo();
    std::string Version;
    std::uint32_t Build;
    std::string CompileDate;  // "dd.mm.yyyy hh:nn:ss"
    std::string CompanyName;
    // Only the day, at midnight, when stamping (the abbreviated and full formats leave the time out).
    bool DateOnly = false;
    // The clock of design time; null in the program, so the stored date is kept.
    const IClock* DesignClock = nullptr;

    TDateTimeFormat Format() const { return format_; }
    // Stores the format and builds its pattern; then applies Update again.
    void SetFormat(TDateTimeFormat format);
    bool Update() const { return update_; }
    // With true at design time the compile date becomes the present moment in the pattern.
    void SetUpdate(bool on);
    // The date pattern of the format (and DateOnly), with the date separator '.'.
    const std::string& Pattern() const { return pattern_; }

    // `moment` written after `pattern` in German (date separator '.', time separator ':').
    static std::string FormatMoment(const std::string& pattern, const LocalDateTime& moment);

private:
    void buildPattern();
    TDateTimeFormat format_ = TDateTimeFormat::tfDefault;
    bool update_ = true;
    std::string pattern_;
};

}  // namespace kalmora
