#pragma once
// Two labels of the program's own: an effect label (a bevelled face with raised, recessed or
// flat text) and a link label that lights up while the mouse is over it and opens its address
// when clicked.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

#include "components/Bevel.h"

namespace kalmora {

class IProcessLauncher;
class ISound;

enum TTextStyle : int { tsNone, tsRaised, tsRecessed };

// A control that shows an off-screen picture: whoever draws it draws on the picture
// (GetCanvas), and each paint copies the picture to the screen by the control's transition
// effect. Effect 0 copies the picture as it stands; the others (1 to 41) are kept for whoever
// asks for them and show the picture the same way.
class TFXGraphic : public QWidget {
public:
    static constexpr int kLastEffect = 41;
    static constexpr int kSmallestBox = 2;

    explicit TFXGraphic(QWidget* parent = nullptr);

    // The transition effect, 0 to 41 (a greater value is 41, a negative one 0).
    int Effect() const { return effect_; }
    void SetEffect(int effect);
    // The side of the boxes the effects reveal the picture by, at least 2 pixels (default 5).
    int BoxWidth() const { return boxWidth_; }
    void SetBoxWidth(int width);
    // The picture to draw on; an empty one is first made at the control's size. What is drawn
    // shows at the next paint.
    QImage& GetCanvas();

protected:
    void paintEvent(QPaintEvent* e) override;
    // Draws the picture before it is copied to the screen; the base class draws nothing.
    virtual void PaintPicture() {}
    // A new, empty picture of the control's present size (at the screen's pixel ratio).
    QImage& NewPicture();

private:
    QImage picture_;
    int effect_ = 0;
    int boxWidth_ = 5;
};

class TFxLabel : public TFXGraphic {
public:
    explicit TFxLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& c);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment a);
    TTextStyle TextStyle() const { return textStyle_; }
    void SetTextStyle(TTextStyle s);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut b);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);
    bool BorderSingle() const { return borderSingle_; }
    void SetBorderSingle(bool on);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& c);

protected:
    // The frame, the face and the caption, drawn on a new picture of the present size.
    void PaintPicture() override;

private:
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    TTextStyle textStyle_ = tsRecessed;
    TBevelCut bevelInner_ = bvNone, bevelOuter_ = bvRaised;
    int bevelWidth_ = 1, borderWidth_ = 0;
    bool borderSingle_ = false;
    QColor color_, fontColor_;
};

// Whether a link label may hand an address to the desktop: web pages and mail addresses only,
// never local files or programs.
bool IsOpenableLink(const QString& url);

// A link text from a data file made into an address: a text that names its scheme stays as it is
// ("file:..." then fails IsOpenableLink), a bare host gets "http://", a bare mail address
// "mailto:" when `bareScheme` is "mailto". Blank text gives "".
QString CompleteLink(const QString& text, const QString& bareScheme = QStringLiteral("http"));

class THTTPLabel : public QLabel {
public:
    // `launcher` opens the address, `sound` plays the hover sound; either may be null.
    THTTPLabel(QWidget* parent, IProcessLauncher* launcher, ISound* sound);

    QString Url() const { return url_; }
    void SetUrl(const QString& url);
    bool HighLightOnBlankURL = false;
    bool ShowUrlAsHint() const { return showUrlAsHint_; }
    void SetShowUrlAsHint(bool on);
    bool PlaySoundOnFocus = true;

    struct Look {
        QColor background, font;
        bool bold = false, underline = false;
    };
    // Normal look, and the looks while the mouse is over the label with its window active or not.
    Look Normal, HighlightFocused, HighlightNoneFocused;
    // Applies the look for the present mouse and window state.
    void UpdateLook();
    bool MouseOver() const { return over_; }

    std::function<void()> OnGetFocus, OnLooseFocus, OnGetFocusWindowActive, OnLooseFocusWindowActive,
        OnGetFocusWindowInActive, OnLooseFocusWindowInActive, OnClick;
    // Whether the label's window is the active one; the default asks the window.
    std::function<bool()> IsWindowActive;

    // The address could not be opened (no program of the desktop for it, or not a web or mail
    // address); empty: nothing is said.
    std::function<void()> OnOpenFailed;

    // What a click does: opens the address (web and mail only), then OnClick.
    void Click();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool windowActive() const;
    bool highlights() const { return !url_.isEmpty() || HighLightOnBlankURL; }
    void apply(const Look& look);
    Look inactiveLook() const;
    void playSound();

    IProcessLauncher* launcher_;
    ISound* sound_;
    QString url_;
    bool showUrlAsHint_ = false;
    bool over_ = false;
};

}  // namespace kalmora
