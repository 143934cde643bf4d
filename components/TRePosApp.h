#pragma once
// Stores the position, size and show state of its owner window in the registry (or an INI file)
// and restores them.
//
// Registry mode (every window of the program): the key InifileName below the current user's
// root, with SectionName as a subkey; INI mode: the file InifileName, section SectionName. The
// values are "Left", "Top", "Width", "Height" and "ShowCmd" (1: maximised), as decimal text;
// Left and Top are the window's frame position, Width and Height its size.
//
// Loading: with any of the four bounds missing, the window is centred on the first screen with
// its present size. Otherwise a normal window takes the stored Left and Top when they are 0 or
// more, a resizable one the stored Width and Height when they are above 0 (moved left or up so
// that it ends within the first screen's width and height); then the stored show state applies
// (maximised only with AllowMaximized). A window that would then lie on no present screen (a
// monitor that has gone) is centred like a window without stored values.
// Saving writes nothing for a minimised window, nor for a maximised one without
// AllowMaximized; a maximised window writes only ShowCmd and keeps the bounds stored earlier.
// Saving never fails towards the caller.

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kalmora {

class TSettingsStore;

class TRePosApp : public QObject {
public:
    // The owner is the window whose place is kept.
    explicit TRePosApp(QWidget* owner);

    // Kept only; loading and saving do not use them.
    int Top = -1, Left = -1, Height = -1, Width = -1;
    QString LeftName = QStringLiteral("Left");
    QString TopName = QStringLiteral("Top");
    QString HeightName = QStringLiteral("Height");
    QString WidthName = QStringLiteral("Width");
    QString SectionName = QStringLiteral("WindowPosition");
    QString WindowStateName = QStringLiteral("ShowCmd");
    bool AllowMaximized = false;
    const QString& GetInifileName() const { return inifileName_; }
    void SetInifileName(const QString& value) { inifileName_ = value; }

    void LoadAppPosition(bool useIniFile);
    // False when the position could not be stored (the group's commit failed).
    bool SaveAppPosition(bool useIniFile);

    // The geometries of the present screens, the first screen first. Empty: the desktop's
    // (the primary screen first); tests give fixed ones.
    std::function<std::vector<QRect>()> Screens;

private:
    std::unique_ptr<TSettingsStore> OpenStore(bool useIniFile);
    std::vector<QRect> PresentScreens() const;

    QWidget* form_;
    QString inifileName_;
};

} // namespace kalmora
