// The splash of the start-up never stands in front of a message or a window of the start-up:
// it goes the moment one is shown, without keeping its 2.6 seconds first.
#include "ProgramInProcess.h"

#include <QElapsedTimer>
#include <QPointer>

#include <limits>

#include "shell/main/StartWindows.h"

namespace kalmora::test {
namespace {

class StartWindowTest : public ProgramInProcess {
protected:
    // The next runs show the splash (the program's own window), and note when its minimum time
    // ran out.
    void withSplash(const std::function<void(TIniEntries&)>& settings) {
        dialogs.startWindow = nullptr;
        restartWith([&](TIniEntries& ini) {
            ini.SHOWSTARTWND = true;
            settings(ini);
        });
        end();
        made = false;
        dialogs.startWindow = [this] {
            made = true;
            auto* w = new TStartWindow;
            QObject::connect(&w->StartUpWaitTimer(), &QTimer::timeout, [this] { timeRanOut = true; });
            w->show();
            splash = w;
            return w;
        };
    }
    // Where the splash stands when a message or window of the start-up is shown: it has gone
    // at once, or goes within 100 ms, and its minimum time was not waited out.
    void checkSplashGone(const std::string& shown) {
        ++seen;
        SCOPED_TRACE(shown);
        EXPECT_TRUE(made) << "no splash";
        EXPECT_FALSE(timeRanOut) << "the start-up waited for the splash's 2.6 s";
        QElapsedTimer since;
        since.start();
        while (!splash.isNull() && splash->isVisible() && since.elapsed() < 100) QCoreApplication::processEvents();
        EXPECT_TRUE(splash.isNull() || !splash->isVisible()) << "the splash stands in front";
    }
    QPointer<TStartWindow> splash;
    bool made = false, timeRanOut = false;
    int seen = 0;
};

// Watches the windows the program shows.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(QWidget&)> shown) : shown_(std::move(shown)) { qApp->installEventFilter(this); }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->objectName() != QLatin1String("StartWindow")) shown_(*w);
        }
        return false;
    }

private:
    std::function<void(QWidget&)> shown_;
};

TEST_F(StartWindowTest, AStartUpMessageOrWindowIsNeverHiddenBehindTheSplash) {
    struct Row {
        const char* what;
        std::function<void(TIniEntries&)> settings;
        std::function<void(const fs::path& data, const fs::path& program)> prepare; // before the start
        const char* message;                           // a message the start-up shows, or none
        const char* window;                            // a window the start-up shows, or none
    };
    const std::vector<Row> rows = {
        {"the message of connection defaults of a foreign size", [](TIniEntries&) {},
         [](const fs::path& data, const fs::path&) {
             std::ofstream(data / "Kalmora" / "ConnDef.dat", std::ios::binary) << std::string(1000, 'x');
         },
         "besitzt eine ungültige Größe", nullptr},
        {"the wait window of a tariff source that changed",
         [](TIniEntries& ini) { ini.ExtendedCfg.DontCheckRatesFiles = false; },
         [](const fs::path&, const fs::path& program) {
             std::ofstream(program / "Rates.tst") << kCityTariff << "\n; geändert\n";
             fs::last_write_time(program / "Rates.tst", fs::file_time_type::clock::now() + std::chrono::hours(1));
         },
         nullptr, "TarifConvertUserInfoWnd"},
        {"the message of a damaged entry in the month shown", [](TIniEntries&) {},
         [](const fs::path& data, const fs::path&) {
             // The second of two entries of the month holds a charge that is no number.
             const fs::path file = data / "Kalmora" / "C032026.dat";
             std::ifstream in(file, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             in.close();
             ASSERT_EQ(bytes.size(), 2 * ConnectionRecordSize);
             TConnectionRecord rec{};
             std::copy_n(bytes.data() + ConnectionRecordSize, ConnectionRecordSize, rec.begin());
             Conn(rec).SetCharge(std::numeric_limits<double>::quiet_NaN());
             std::copy_n(rec.begin(), ConnectionRecordSize, bytes.data() + ConnectionRecordSize);
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
         },
         "ungültigem Datum oder Betrag", nullptr}, // last: the entry stays damaged
    };
    start();
    // Two entries of the month shown.
    for (int start : {9 * 3600, 10 * 3600}) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = "16032026";
        v.start = start;
        v.end = start + 60;
        v.medium = "Voice";
        v.charge = 0.06;
        v.zoneName = "City";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(shell->Engine().AddEntry(v, counts, sums));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        withSplash(row.settings);
        row.prepare(dirs.data, programDir);
        seen = 0;
        timeRanOut = false;
        if (row.message) messages.expect(row.message);
        ShowWatch watch([&](QWidget& w) {
            if (row.window && w.objectName() == QLatin1String(row.window)) checkSplashGone(row.window);
        });
        messages.whileShown = [&](const ScriptedMessages::Shown& m) {
            if (row.message && m.text.find(row.message) != std::string::npos) checkSplashGone(m.text);
        };
        start();
        messages.whileShown = nullptr;
        EXPECT_EQ(seen, 1) << "the start-up showed it";
    }
}

} // namespace
} // namespace kalmora::test
