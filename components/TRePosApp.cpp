/*
 * Carries a window's place from one run to the next through a settings store. LoadAppPosition and
 * SaveAppPosition both get the store from OpenStore, which chooses the INI file or the registry
 * key and fills in a default name when none is set. Loading reads the five values into locals,
 * then applies the bounds and last the show state, with PresentScreens supplying the rectangles to
 * check against. The value names and SectionName are read at the time of the call, so set them
 * beforehand.
 */
#include "components/TRePosApp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>

#include "platform/qt/QtText.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"

namespace kalmora {

namespace {

// The active flag is not part of the mask, so a focused window still counts as normal.
constexpr Qt::WindowStates kNotNormal = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

bool isNormal(const QWidget* w) {
    return !(w->windowState() & kNotNormal);
}

// A window whose size the user can change (a fixed size stands for a fixed border).
bool isSizeable(const QWidget* w) {
    return w->minimumSize() != w->maximumSize() &&
           !w->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

void centre(QWidget* w, const QRect& screen) {
    const QSize size = w->frameGeometry().size();
    // The screen's own origin is added, so this also works away from 0,0: an 800 wide frame on a
    // 1920 wide screen starting at 1920 goes to 1920 + 560 = 2480.
    w->move(screen.left() + (screen.width() - size.width()) / 2,
            screen.top() + (screen.height() - size.height()) / 2);
}

} // namespace

// The window is also the QObject parent, so Qt deletes this object with it and form_ does not
// outlive the window while that parent stays.
TRePosApp::TRePosApp(QWidget* owner) : QObject(owner), form_(owner) {}

std::vector<QRect> TRePosApp::PresentScreens() const {
    if (Screens) return Screens();
    std::vector<QRect> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) out.push_back(primary->geometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) out.push_back(s->geometry());
    return out;
}

std::unique_ptr<TSettingsStore> TRePosApp::OpenStore(bool useIniFile) {
    if (useIniFile) {
        auto ini = std::make_unique<TTheIniFile>();
        // The default is stored in inifileName_, so GetInifileName returns it afterwards. A
        // program file "pos.v2.bin" gives "pos.v2.ini".
        if (inifileName_.isEmpty()) {
            // The program's own name with ".ini"; the program folder is read-only, so the file
            // lives in the data folder.
            inifileName_ = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                           QStringLiteral(".ini");
            ini->SetIniLocation(loProgDir);
        } else {
            ini->SetIniLocation(loUser);
        }
        ini->SetIniFileName(fromQ(inifileName_));
        ini->Section = fromQ(SectionName);
        ini->SetOpen(true);
        return ini;
    }
    if (inifileName_.isEmpty()) inifileName_ = QStringLiteral("\\Software\\My Application");
    auto reg = std::make_unique<TTheRegIniFile>();
    reg->RegKey = RegRoot::CurrentUser;
    reg->SetArea(fromQ(inifileName_));
    reg->Section = fromQ(SectionName);
    return reg;
}

void TRePosApp::LoadAppPosition(bool useIniFile) {
    if (!form_) return;
    int top, left, height, width, showCmd;
    {
        auto store = OpenStore(useIniFile);
        top = store->ReadInteger(fromQ(TopName), -1);
        left = store->ReadInteger(fromQ(LeftName), -1);
        height = store->ReadInteger(fromQ(HeightName), -1);
        width = store->ReadInteger(fromQ(WidthName), -1);
        showCmd = store->ReadInteger(fromQ(WindowStateName), 0);
    }
    const std::vector<QRect> screens = PresentScreens();
    const QRect first = screens.empty() ? QRect(0, 0, 0, 0) : screens.front();
    if (top == -1 || left == -1 || height == -1 || width == -1) {
        centre(form_, first);
        return;
    }
    if (isNormal(form_)) {
        form_->move(left >= 0 ? left : form_->x(), top >= 0 ? top : form_->y());
        if (isSizeable(form_)) {
            if (width > 0) {
                // With x 1500, width 800 and a 1920 wide screen, 2300 is too far right and x
                // becomes 1120; a width above 1920 gives x 0. The 64-bit sum keeps a huge stored
                // width from overflowing.
                if (std::int64_t{form_->x()} + width > first.width())
                    form_->move(std::max(0, first.width() - width), form_->y());
                form_->resize(width, form_->height());
            }
            if (height > 0) {
                if (std::int64_t{form_->y()} + height > first.height())
                    form_->move(form_->x(), std::max(0, first.height() - height));
                form_->resize(form_->width(), height);
            }
        }
        // A place on a monitor that has gone would leave the window out of reach.
        const QRect placed(form_->pos(), form_->frameGeometry().size());
        if (!screens.empty() && std::none_of(screens.begin(), screens.end(),
                                             [&](const QRect& s) { return s.intersects(placed); }))
            centre(form_, first);
    }
    // Clears just the three masked bits and keeps the others, such as the active one. A minimised
    // window therefore comes back normal or maximised.
    const Qt::WindowStates state = form_->windowState() & ~kNotNormal;
    form_->setWindowState(showCmd == 1 && AllowMaximized ? state | Qt::WindowMaximized : state);
}

bool TRePosApp::SaveAppPosition(bool useIniFile) {
    if (!form_) return false;
    const bool maximised = form_->isMaximized();
    if (form_->isMinimized() || (maximised && !AllowMaximized)) return true;
    try {
        auto store = OpenStore(useIniFile);
        TSettingsStore::Update group(*store);
        store->WriteInteger(fromQ(WindowStateName), maximised ? 1 : 0);
        if (!maximised) {
            // Position includes the frame, width and height do not; move and resize in
            // LoadAppPosition take the same measures, so saving and loading does not make the
            // window grow.
            store->WriteInteger(fromQ(TopName), form_->y());
            store->WriteInteger(fromQ(LeftName), form_->x());
            store->WriteInteger(fromQ(WidthName), form_->width());
            store->WriteInteger(fromQ(HeightName), form_->height());
        }
        return group.Commit();
    } catch (...) {
        return false;
    }
}

} // namespace kalmora
