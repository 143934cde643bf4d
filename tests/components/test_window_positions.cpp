// Window positions stored in the registry hive (or an INI file), over fixed screen geometries.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "components/TRePosApp.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

const char* const kKey = "Software\\Ostrel Software\\Kalmora\\Initialization";
const char* const kSection = "MainWindowPosition";

class WindowPositions : public ::testing::Test {
protected:
    void SetUp() override { kalmora::test::qtApp(); }

    // The section of the main window's place in the hive.
    static std::unique_ptr<TTheRegIniFile> section() {
        auto reg = std::make_unique<TTheRegIniFile>();
        reg->SetArea(kKey);
        reg->Section = kSection;
        return reg;
    }
    // The section is erased first, so a case that leaves out a value, such as the width, really
    // finds it missing instead of reading the one a previous case stored. An empty map leaves
    // nothing stored.
    void stored(const std::map<std::string, int>& values) {
        auto reg = section();
        reg->EraseSection();
        for (const auto& [name, v] : values)
            reg->WriteInteger(name, v);
    }
    std::optional<int> read(const std::string& name) {
        auto reg = section();
        // The -99 is only a filler: ValueMissing, asked after the read, decides whether there was
        // a value. A missing one comes back as nullopt, which equals no int, so a check such as
        // read("Left") against 30 then fails.
        const int v = reg->ReadInteger(name, -99);
        if (reg->ValueMissing()) return std::nullopt;
        return v;
    }
    void place(TRePosApp& r, std::vector<QRect> screens = {QRect(0, 0, 1024, 768)}) {
        r.SetInifileName(QString::fromUtf8(kKey));
        r.SectionName = QString::fromUtf8(kSection);
        // Screens holds its own copy of the list, so it stays valid after this call's argument is
        // gone. Fixed geometries keep the expected positions independent of the machine's
        // displays.
        r.Screens = [screens] { return screens; };
    }

    kalmora::test::TempDirs dirs;
};

} // namespace

TEST_F(WindowPositions, LoadingFollowsTheStoredValues) {
    // The cases fill these fields by position, so a new or moved field shifts the values in the
    // whole table. Only maximized, the last one, is left out where it is false.
    struct Case {
        const char* name;
        std::map<std::string, int> values; // stored
        bool fixedSize = false;
        bool allowMaximized = false;
        std::vector<QRect> screens = {QRect(0, 0, 1024, 768)};
        QRect expected;
        bool maximized = false;
    };
    // Centring splits the leftover space: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234. On the
    // screen at 1920, 100 it is 440 and 362, added to the screen's own origin. The 50 shows up
    // again where a negative Left is ignored while Top, Width and Height are still taken.
    const QRect designed(50, 60, 400, 300);
    // A window that passes the bottom moves up by just enough: 600 + 480 exceeds 768, so the top
    // becomes 768 - 480 = 288. One wider than the screen, 1300 against 1024, starts at 0 and keeps
    // its width. Left 1500 is kept only when a given screen covers it, here the one that starts at
    // 1024 and is 1280 wide.
    const Case cases[] = {
        {"nothing stored: centred with the designed size",
         {},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(312, 234, 400, 300)},
        {"centred on the first screen, which need not start at 0",
         {},
         false,
         false,
         {QRect(1920, 100, 1280, 1024), QRect(0, 0, 1920, 1080)},
         QRect(1920 + 440, 100 + 362, 400, 300)},
        {"only the width missing: centred too",
         {{"Left", 10}, {"Top", 20}, {"Height", 500}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(312, 234, 400, 300)},
        {"all stored",
         {{"Left", 10}, {"Top", 20}, {"Width", 640}, {"Height", 480}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(10, 20, 640, 480)},
        {"a negative left keeps the left edge",
         {{"Left", -20}, {"Top", 20}, {"Width", 640}, {"Height", 480}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(50, 20, 640, 480)},
        {"wider than the screen: left edge 0",
         {{"Left", 100}, {"Top", 20}, {"Width", 1300}, {"Height", 480}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(0, 20, 1300, 480)},
        {"a damaged width does not overflow: left edge 0, the widget's largest width",
         {{"Left", 100}, {"Top", 20}, {"Width", 2147483647}, {"Height", 480}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(0, 20, QWIDGETSIZE_MAX, 480)},
        {"passing the bottom: moved up",
         {{"Left", 100}, {"Top", 600}, {"Width", 640}, {"Height", 480}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(100, 288, 640, 480)},
        {"a fixed size keeps its size",
         {{"Left", 100}, {"Top", 20}, {"Width", 640}, {"Height", 480}},
         true,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(100, 20, 400, 300)},
        {"width and height 0 keep the size",
         {{"Left", 100}, {"Top", 20}, {"Width", 0}, {"Height", 0}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(100, 20, 400, 300)},
        {"maximised without AllowMaximized opens normal",
         {{"Left", 10}, {"Top", 20}, {"Width", 640}, {"Height", 480}, {"ShowCmd", 1}},
         false,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(10, 20, 640, 480)},
        {"maximised with AllowMaximized",
         {{"Left", 10}, {"Top", 20}, {"Width", 640}, {"Height", 480}, {"ShowCmd", 1}},
         false,
         true,
         {QRect(0, 0, 1024, 768)},
         QRect(10, 20, 640, 480),
         true},
        {"on a monitor that has gone: centred",
         {{"Left", 1500}, {"Top", 20}, {"Width", 640}, {"Height", 480}},
         true,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(312, 234, 400, 300)},
        {"on a second monitor that is there: kept",
         {{"Left", 1500}, {"Top", 20}, {"Width", 640}, {"Height", 480}},
         true,
         false,
         {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)},
         QRect(1500, 20, 400, 300)},
        {"above every monitor: centred",
         {{"Left", 10}, {"Top", 5000}, {"Width", 640}, {"Height", 480}},
         true,
         false,
         {QRect(0, 0, 1024, 768)},
         QRect(312, 234, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored(c.values);
        QWidget form;
        form.setGeometry(designed);
        // setFixedSize makes 400 by 300 both the smallest and the largest size, so loading may
        // change only the position.
        if (c.fixedSize) form.setFixedSize(designed.size());
        TRePosApp r(&form);
        place(r, c.screens);
        r.AllowMaximized = c.allowMaximized;
        // false reads the registry hive, true an INI file. The stored values, the names and
        // AllowMaximized must be in place before this call.
        r.LoadAppPosition(false);
        EXPECT_EQ(QRect(form.pos(), form.size()), c.expected);
        EXPECT_EQ(form.isMaximized(), c.maximized);
    }
}

TEST_F(WindowPositions, SavingWritesTheBoundsUnlessMinimisedOrMaximised) {
    QWidget form;
    form.setGeometry(30, 40, 500, 350);
    TRePosApp r(&form);
    place(r);
    r.SaveAppPosition(false);
    EXPECT_EQ(read("ShowCmd"), 0);
    EXPECT_EQ(read("Left"), 30);
    EXPECT_EQ(read("Top"), 40);
    EXPECT_EQ(read("Width"), 500);
    EXPECT_EQ(read("Height"), 350);

    // Maximised without AllowMaximized, or minimised: nothing is written.
    form.move(70, 80);
    // The form was moved to 70, 80 first, so a save that wrote the bounds would turn Left into 70.
    // setWindowState replaces the whole state, hence the minimised step below is no longer
    // maximised.
    form.setWindowState(Qt::WindowMaximized);
    r.SaveAppPosition(false);
    EXPECT_EQ(read("Left"), 30);
    form.setWindowState(Qt::WindowMinimized);
    r.AllowMaximized = true;
    r.SaveAppPosition(false);
    EXPECT_EQ(read("Left"), 30);
    EXPECT_EQ(read("ShowCmd"), 0);

    // Maximised with AllowMaximized: ShowCmd 1, the bounds stored earlier stay.
    form.setWindowState(Qt::WindowMaximized);
    r.SaveAppPosition(false);
    EXPECT_EQ(read("ShowCmd"), 1);
    EXPECT_EQ(read("Left"), 30);

    // And back: a new window of the same name opens maximised over those bounds.
    QWidget again;
    TRePosApp r2(&again);
    place(r2);
    r2.AllowMaximized = true;
    r2.LoadAppPosition(false);
    EXPECT_TRUE(again.isMaximized());
}

TEST_F(WindowPositions, NamesAndTheIniFileCanBeChosen) {
    const std::string ini = (dirs.root / "pos.ini").string();
    QWidget form;
    form.setGeometry(11, 22, 333, 244);
    TRePosApp r(&form);
    r.SetInifileName(QString::fromStdString(ini));
    r.SectionName = QStringLiteral("StatisticWinPos");
    // Only the name for the left edge changes; Top and ShowCmd are still found under their default
    // names below.
    r.LeftName = QStringLiteral("X");
    r.SaveAppPosition(true);
    {
        // The reader lives in its own block, so it is destroyed before r2 loads from the same
        // file.
        TTheIniFile f;
        f.SetIniFileName(ini);
        f.Section = "StatisticWinPos";
        f.SetOpen(true);
        EXPECT_EQ(f.ReadInteger("X", -1), 11);
        EXPECT_EQ(f.ReadInteger("Top", -1), 22);
        EXPECT_EQ(f.ReadString("ShowCmd", "?"), "0");
    }
    QWidget other;
    other.resize(100, 100);
    TRePosApp r2(&other);
    r2.SetInifileName(QString::fromStdString(ini));
    r2.SectionName = QStringLiteral("StatisticWinPos");
    r2.LeftName = QStringLiteral("X");
    r2.Screens = [] { return std::vector<QRect>{QRect(0, 0, 1024, 768)}; };
    r2.LoadAppPosition(true);
    EXPECT_EQ(QRect(other.pos(), other.size()), QRect(11, 22, 333, 244));
}

TEST_F(WindowPositions, AnEmptyKeyUsesTheDefaultKey) {
    QWidget form;
    form.setGeometry(5, 6, 300, 200);
    TRePosApp r(&form);
    // Neither a key nor a section was set. Saving fills in the default key, which GetInifileName
    // then returns, and writes under the section WindowPosition.
    r.SaveAppPosition(false);
    EXPECT_EQ(r.GetInifileName(), QStringLiteral("\\Software\\My Application"));
    TTheRegIniFile reg;
    // The same key as above without the leading backslash; both spellings reach one place.
    reg.SetArea("Software\\My Application");
    reg.Section = "WindowPosition";
    EXPECT_EQ(reg.ReadInteger("Left", -1), 5);
}

TEST_F(WindowPositions, TheDesktopsScreensAreUsedWhenNoneAreGiven) {
    QWidget form;
    form.resize(200, 100);
    // No Screens function is given, so the geometry has to come from Qt. The result holds only
    // while the default key stores no position, as a stored one would be used instead of centring.
    TRePosApp r(&form);
    r.LoadAppPosition(false); // nothing stored: centred on the primary screen
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.pos(),
              QPoint(screen.left() + (screen.width() - 200) / 2, screen.top() + (screen.height() - 100) / 2));
}
