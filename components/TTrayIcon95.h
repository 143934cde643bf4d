#pragma once
// One icon in the desktop's notification area, with a tip, four animation frames, events for
// presses on it and a pop-up menu.
//
// The picture: without animation the default icon (ShowIcon below 0, or any value but 1..4) or
// the fixed frame that ShowIcon 1..4 chooses. With Animate on, a frame timer cycles
// DefaultIcon, Icon1, Icon2, Icon3, Icon4, DefaultIcon, ... one picture per Interval, skipping
// empty frames. Animate can only be switched on while Active; switching Active off leaves a
// running animation running (nothing is sent while inactive), so the icon shows it again at once
// when Active comes back.
//
// Texts are cut: ToolTip to 62 characters, InfoTitle to 63, BalloonStyleTooltip to 255. The tip
// goes to the notification area only when it differs from the one it holds.
//
// Presses: a click calls OnClick, a double click OnDblClick (after OnClick for its first press),
// the context press asks OnPopupMenuPopup, shows PopupMenu at the cursor when allowed, and then
// calls OnRightClick, with or without a menu. A tray that cannot report a double click (a
// StatusNotifierItem host) reports an activation of the item instead: it is the press the icon
// listens for, OnClick when it is set, else OnDblClick, so an icon that acts on a double click
// acts there on one press.
//
// When the desktop has no notification area, Active still turns true and IconAddedToSysTray
// stays false. The desktop brings a shown icon back by itself after its panel restarts; OnRefresh
// is kept for the owner but the component does not need to call it.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "components/ITrayIcon.h"

namespace kalmora {

class TTrayIcon95 : public QObject {
public:
    using TNotifyEvent = std::function<void(TTrayIcon95* sender)>;
    using TMouseEvent = std::function<void(TTrayIcon95* sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TPopupMenuPopup = std::function<void(TTrayIcon95* sender, bool& allowPopup)>;

    static constexpr int kToolTipLength = 62;
    static constexpr int kInfoTitleLength = 63;
    static constexpr int kBalloonLength = 255;

    // `icon` empty: makeTrayIcon().
    explicit TTrayIcon95(QObject* owner = nullptr, std::unique_ptr<ITrayIcon> icon = {});
    ~TTrayIcon95() override;

    bool GetActive() const { return active_; }
    void SetActive(bool value);
    bool GetAnimate() const { return animate_; }
    void SetAnimate(bool value);
    // Shows the icon while the component is being designed; there is no design mode here.
    bool GetShowDesigning() const { return false; }
    void SetShowDesigning(bool) {}
    const QIcon& GetDefaultIcon() const { return defaultIcon_; }
    void SetDefaultIcon(const QIcon& value);
    // The frames 1..4.
    const QIcon& GetIcon(int frame) const;
    void SetIcon(int frame, const QIcon& value);
    int GetInterval() const { return interval_; }
    void SetInterval(int value);
    const QString& GetInfoTitle() const { return infoTitle_; }
    void SetInfoTitle(const QString& value);
    const QString& GetBalloonStyleTooltip() const { return balloon_; }
    void SetBalloonStyleTooltip(const QString& value);
    const QString& GetToolTip() const { return toolTip_; }
    void SetToolTip(const QString& value);
    QMenu* GetPopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    bool WindowsNTFound = false;
    QString TagStr;
    int IconID = 0;
    int GetShowIcon() const { return showIcon_; }
    void SetShowIcon(int value);
    bool GetIconAddedToSysTray() const { return added_; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnRightClick;
    TNotifyEvent OnRefresh;
    TPopupMenuPopup OnPopupMenuPopup;

    // The picture that is shown, or would be shown while inactive.
    const QIcon& CurrentIcon() const { return current_; }
    // The notification-area icon underneath.
    ITrayIcon& Icon() const { return *icon_; }
    // One step of the animation, as the frame timer makes it.
    void AnimationTimerTick();
    bool FrameTimerActive() const { return frameTimer_.isActive(); }
    int FrameCounter() const { return frame_; }

private:
    void FillIconData();
    bool AddIcon();
    bool ModifyIcon();
    // Sends the tip when it differs from the one sent last (`always`: in any case).
    void sendToolTip(bool always);
    void DeleteIcon();
    void ShowPopupMenu();
    void Pressed(ITrayIcon::Press press);

    std::unique_ptr<ITrayIcon> icon_;
    bool active_ = false;
    bool animate_ = false;
    QIcon defaultIcon_;
    QIcon frames_[4];
    QIcon current_;
    int interval_ = 1000;
    QString infoTitle_, balloon_, toolTip_;
    // The tip the notification area holds; sent again only when it changed.
    std::optional<QString> sentToolTip_;
    QPointer<QMenu> popupMenu_; // not owned
    int showIcon_ = -1;
    bool added_ = false;
    QTimer frameTimer_;
    int frame_ = 0;
};

} // namespace kalmora
