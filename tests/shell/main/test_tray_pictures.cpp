// What the desktop shows of the program: the program icon on its windows, and the tray pictures
// at the tray's size, 22 pixels, as the assembled program sends them: the metering animation
// must visibly move, and the ISDN channel states must differ in shape, not only in colour.
#include <QDialog>
#include <QIcon>
#include <QImage>

#include <set>

#include "shell/road/RoadFixture.h"
#include "shell/main/Icons.h"
#include "shell/road/MonitorControl.h"
#include "shell/main/StartUpRules.h"

namespace kalmora {
namespace {

constexpr int kTraySize = 22;
// A change a user sees at tray size: a tenth of the picture's pixels.
constexpr int kVisibleChange = kTraySize * kTraySize / 10;

QImage picture(const QIcon& icon) {
    return icon.pixmap(QSize(kTraySize, kTraySize), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels whose colour or coverage changed clearly.
int changedPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < kTraySize; ++y)
        for (int x = 0; x < kTraySize; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                          std::abs(qAlpha(p) - qAlpha(q));
            if (d > 96) ++n;
        }
    return n;
}

// Pixels covered in one picture and not in the other: the shapes, whatever their colours.
int shapeDifference(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < kTraySize; ++y)
        for (int x = 0; x < kTraySize; ++x)
            if ((qAlpha(a.pixel(x, y)) > 127) != (qAlpha(b.pixel(x, y)) > 127)) ++n;
    return n;
}

int coveredPixels(const QImage& a) {
    int n = 0;
    for (int y = 0; y < kTraySize; ++y)
        for (int x = 0; x < kTraySize; ++x)
            if (qAlpha(a.pixel(x, y)) > 0) ++n;
    return n;
}

class TrayPictureTest : public ConnectionRoadTest {
protected:
    test::RecordingTrayIcon& sent(TTrayIcon95* icon) { return static_cast<test::RecordingTrayIcon&>(icon->Icon()); }
};

TEST_F(TrayPictureTest, MeteringVisiblyAnimatesTheMainIconAndTheWindowsCarryTheProgramIcon) {
    start();
    TTrayIcon95* icon = shell->TrayIcons().KalmoraTrayicon();
    ASSERT_TRUE(icon->GetActive());
    const QImage idle = picture(sent(icon).icon);
    EXPECT_GT(coveredPixels(idle), kVisibleChange);

    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(shell->Main().State.Metering);
    ASSERT_TRUE(icon->GetAnimate());
    std::vector<QImage> shown{idle};
    for (int step = 0; step < 2; ++step) {
        icon->AnimationTimerTick();
        shown.push_back(picture(sent(icon).icon));
    }
    // Idle, the first and the second frame: each differs clearly from the others.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t k = i + 1; k < shown.size(); ++k)
            EXPECT_GE(changedPixels(shown[i], shown[k]), kVisibleChange) << "pictures " << i << " and " << k;

    // The end of the connection brings the idle picture back.
    run(60);
    hub.OnDisconnect();
    EXPECT_FALSE(icon->GetAnimate());
    EXPECT_EQ(changedPixels(picture(sent(icon).icon), idle), 0);

    // The main window and a dialog of the program carry the program icon.
    const QImage program = picture(ProgramIcon());
    ASSERT_GT(coveredPixels(program), kVisibleChange);
    EXPECT_FALSE(shell->Main().windowIcon().isNull());
    EXPECT_EQ(changedPixels(picture(shell->Main().windowIcon()), program), 0);
    QDialog dialog(&shell->Main());
    EXPECT_EQ(changedPixels(picture(dialog.windowIcon()), program), 0);
}

TEST_F(TrayPictureTest, TheChannelStatesDifferInShapeInBothColours) {
    hub.trace = true; // a hub with the D-channel trace: the one that reports the B channels
    start();
    TTrayIcon95* isdn = shell->TrayIcons().ISDNTrayIcon();
    ASSERT_NE(isdn, nullptr);
    for (const int colour : {0, 1}) {
        shell->Ini().BChannelISDNIconNo = static_cast<std::uint8_t>(colour);
        shell->TrayIcons().SetISDNTrayIcons();
        // None busy, the first, the second, both.
        const std::pair<bool, bool> states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
        std::vector<QImage> shown;
        for (const auto& [b1, b2] : states) {
            shell->MonitorSwitches().CAPIRASChannelsChanged(b1, b2); // as the hub reports them
            shown.push_back(picture(isdn->CurrentIcon()));
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t k = i + 1; k < shown.size(); ++k)
                EXPECT_GE(shapeDifference(shown[i], shown[k]), kVisibleChange)
                    << "colour " << colour << ", states " << i << " and " << k;
    }
}

// Every picture that the program's tray icons hold is in the table (the Christmas set and both
// channel colours too) and draws something at tray size; so does every picture of the table.
TEST_F(TrayPictureTest, EveryTrayPictureIsInTheTableAndDrawn) {
    start();
    std::vector<std::string> names;
    int icons = 0;
    for (QObject* child : shell->Main().children()) {
        auto* icon = dynamic_cast<TTrayIcon95*>(child);
        if (!icon) continue;
        ++icons;
        const auto frames = shell->TrayIcons().Frames(icon->objectName().toStdString());
        ASSERT_FALSE(frames.empty()) << icon->objectName().toStdString();
        names.insert(names.end(), frames.begin(), frames.end());
        EXPECT_GT(coveredPixels(picture(icon->GetDefaultIcon())), kVisibleChange) << icon->objectName().toStdString();
        for (int k = 1; k < static_cast<int>(frames.size()) && k <= 4; ++k)
            EXPECT_GT(coveredPixels(picture(icon->GetIcon(k))), 0) << icon->objectName().toStdString() << " " << k;
    }
    EXPECT_EQ(icons, 8);
    for (const auto& more : {MainTrayIconFrames(12, 25), IsdnTrayIconFrames(0), IsdnTrayIconFrames(1)})
        names.insert(names.end(), more.begin(), more.end());
    for (const auto& name : names) EXPECT_NE(FindIcon(name), nullptr) << name;

    std::set<std::string> files;
    for (const IconFile& icon : IconTable()) {
        EXPECT_TRUE(files.insert(std::string(icon.context) + "/" + icon.file).second) << icon.file << " twice";
        EXPECT_GT(coveredPixels(picture(ShellIcon(icon.resource))), kVisibleChange) << icon.resource;
    }
    EXPECT_TRUE(ShellIcon("NOSUCHICON").isNull());
}

} // namespace
} // namespace kalmora
