#pragma once
// A notification-area icon that records what it was sent and lets a test press it
// (header-only). FakeTrayIcons installs itself as the factory of new tray components and keeps
// every icon they made, in the order they were made.

#include <QIcon>
#include <QMenu>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

#include "components/ITrayIcon.h"

namespace kalmora::test {

class RecordingTrayIcon : public ITrayIcon {
public:
    bool available = true;
    bool visible = false;
    QIcon icon;                    // the last picture sent
    QString toolTip;               // the last tip sent
    std::vector<qint64> iconsSent; // cache keys of every picture sent, in order
    std::vector<QString> tipsSent;
    QPoint cursor{100, 200};
    struct Popup {
        QMenu* menu;
        QPoint at;
    };
    std::vector<Popup> popups;

    bool isAvailable() const override { return available; }
    void setIcon(const QIcon& i) override {
        icon = i;
        iconsSent.push_back(i.cacheKey());
    }
    void setToolTip(const QString& tip) override {
        toolTip = tip;
        tipsSent.push_back(tip);
    }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    QPoint cursorPos() const override { return cursor; }
    void popupMenu(QMenu* menu, const QPoint& at) override { popups.push_back({menu, at}); }

    // Presses as the desktop reports them (a double click comes after the click of its first press).
    void click() { press(Press::Click); }
    void doubleClick() {
        press(Press::Click);
        press(Press::DoubleClick);
    }
    void contextClick() { press(Press::Context); }
    // A press as a tray reports it that cannot report a double click (a StatusNotifierItem host).
    void activate() { press(Press::Activate); }

private:
    void press(Press p) {
        if (onPress) onPress(p);
    }
};

class FakeTrayIcons {
public:
    FakeTrayIcons() {
        setTrayIconFactory([this] {
            auto icon = std::make_unique<Recorded>(this);
            icons.push_back(icon.get());
            return icon;
        });
    }
    ~FakeTrayIcons() {
        setTrayIconFactory({});
        for (auto* i : icons)
            static_cast<Recorded*>(i)->hub = nullptr;
    }
    FakeTrayIcons(const FakeTrayIcons&) = delete;
    FakeTrayIcons& operator=(const FakeTrayIcons&) = delete;

    // The icons that still exist, in the order they were made.
    std::vector<RecordingTrayIcon*> icons;

private:
    struct Recorded : RecordingTrayIcon {
        explicit Recorded(FakeTrayIcons* h) : hub(h) {}
        ~Recorded() override {
            if (hub) std::erase(hub->icons, static_cast<RecordingTrayIcon*>(this));
        }
        FakeTrayIcons* hub;
    };
};

} // namespace kalmora::test
