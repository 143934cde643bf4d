/*
 * Draws a bevelled text label from an off-screen picture and runs a link label driven by the
 * mouse. For the first, a paint event calls PaintPicture, which TFxLabel overrides to redraw its
 * whole face on a fresh picture, then copies the exposed part to the screen, so the label's
 * setters need only store a value and call update(). The link label keeps over_ from the enter and
 * leave events and picks a look from it and the window's state. Its click asks IsOpenableLink
 * before the launcher gets the address.
 */
#include "components/Labels.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include "settings/Services.h"

namespace kalmora {

TFXGraphic::TFXGraphic(QWidget* parent) : QWidget(parent) {}

void TFXGraphic::SetEffect(int effect) { effect_ = std::clamp(effect, 0, kLastEffect); }

void TFXGraphic::SetBoxWidth(int width) { boxWidth_ = std::clamp(width, kSmallestBox, 255); }

// Measured in device pixels: a 100 x 30 control at ratio 1.5 gets a 150 x 45 picture. The minimum
// of 1 x 1 keeps a control of no size from giving a null image, which paintEvent takes for no
// picture.
QImage& TFXGraphic::NewPicture() {
    const qreal ratio = devicePixelRatioF();
    picture_ = QImage((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    return picture_;
}

QImage& TFXGraphic::GetCanvas() { return picture_.isNull() ? NewPicture() : picture_; }

void TFXGraphic::paintEvent(QPaintEvent* e) {
    PaintPicture();
    if (picture_.isNull()) return;
    // Every effect copies the part of the picture that is to be painted to the same place.
    QPainter p(this);
    // The target is in logical pixels but the source in the picture's own: at ratio 2 an exposed
    // 20 x 10 piece at (10, 5) is read as 40 x 20 from (20, 10).
    p.drawImage(e->rect(), picture_, QRectF(QPointF(e->rect().topLeft()) * picture_.devicePixelRatio(),
                                            QSizeF(e->rect().size()) * picture_.devicePixelRatio()));
}

TFxLabel::TFxLabel(QWidget* parent) : TFXGraphic(parent) {
    color_ = palette().color(QPalette::Button);
    fontColor_ = palette().color(QPalette::WindowText);
    // Qt then skips clearing the background, which holds only while PaintPicture fills the whole
    // rectangle with an opaque color_.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 30);
}

void TFxLabel::SetCaption(const QString& c) {
    if (c != caption_) { caption_ = c; update(); }
}
void TFxLabel::SetAlignment(Qt::Alignment a) {
    if (a != alignment_) { alignment_ = a; update(); }
}
void TFxLabel::SetTextStyle(TTextStyle s) {
    if (s != textStyle_) { textStyle_ = s; update(); }
}
void TFxLabel::SetBorderSingle(bool on) {
    if (on != borderSingle_) { borderSingle_ = on; update(); }
}
void TFxLabel::SetBevelInner(TBevelCut b) { bevelInner_ = b; update(); }
void TFxLabel::SetBevelOuter(TBevelCut b) { bevelOuter_ = b; update(); }
void TFxLabel::SetBevelWidth(int w) { bevelWidth_ = std::max(w, 0); update(); }
void TFxLabel::SetBorderWidth(int w) { borderWidth_ = std::max(w, 0); update(); }
void TFxLabel::SetColor(const QColor& c) { color_ = c; update(); }
void TFxLabel::SetFontColor(const QColor& c) { fontColor_ = c; update(); }

void TFxLabel::PaintPicture() {
    QImage& picture = NewPicture();
    QPainter p(&picture);
    QRect r = rect();
    p.fillRect(r, color_);
    if (borderSingle_) {
        p.setPen(palette().color(QPalette::Shadow));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    DrawBevel(p, r, bevelOuter_, bevelWidth_, palette());
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_, palette());

    p.setFont(font());
    const int th = p.fontMetrics().height();
    // Centres one text line in r; bottom() is the last row inside, hence the + 1. Rows 0 to 29 and
    // a line height of 16 give a top of (29 + 1 + 0 - 16) / 2 = 7.
    const QRect text(r.left(), (r.bottom() + 1 + r.top() - th) / 2, r.width(), th);
    const int flags = int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextExpandTabs;
    const QColor shadow = palette().color(QPalette::Dark), highlight = palette().color(QPalette::Light);
    // Two copies shifted one pixel each way make the relief: raised text is dark at the lower
    // right and light at the upper left, recessed text the reverse. The caption in fontColor_ must
    // come last to cover their middle.
    if (textStyle_ != tsNone) {
        p.setPen(textStyle_ == tsRaised ? shadow : highlight);
        p.drawText(text.translated(1, 1), flags, caption_);
        p.setPen(textStyle_ == tsRaised ? highlight : shadow);
        p.drawText(text.translated(-1, -1), flags, caption_);
    }
    p.setPen(fontColor_);
    p.drawText(text, flags, caption_);
}

// A text without a scheme is refused too, so a bare host has to go through CompleteLink first.
// "mailto:" with nothing after it and a web address without a host also fail.
bool IsOpenableLink(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == "mailto") return !u.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

QString CompleteLink(const QString& text, const QString& bareScheme) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // A scheme is letters, digits, "+", "-" or "." before the first ":", without a dot, so that
    // "www.example.org:8080" counts as a bare host.
    static const QRegularExpression schemed(QStringLiteral("^[A-Za-z][A-Za-z0-9+-]*:"));
    if (schemed.match(t).hasMatch()) return t;
    return (bareScheme == QLatin1String("mailto") ? QStringLiteral("mailto:") : QStringLiteral("http://")) + t;
}

THTTPLabel::THTTPLabel(QWidget* parent, IProcessLauncher* launcher, ISound* sound)
    : QLabel(parent), launcher_(launcher), sound_(sound) {
    const QPalette pal = palette();
    Normal = {pal.color(QPalette::Window), pal.color(QPalette::WindowText), false, false};
    HighlightFocused = {pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText), true, true};
    HighlightNoneFocused = {pal.color(QPalette::Window), pal.color(QPalette::Highlight), false, true};
    // A QLabel does not fill its background by itself, so without this the background colour of a
    // look would not show.
    setAutoFillBackground(true);
    UpdateLook();
}

void THTTPLabel::SetUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    if (url_.isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    if (showUrlAsHint_) setToolTip(url_);
    UpdateLook();
}

void THTTPLabel::SetShowUrlAsHint(bool on) {
    if (on == showUrlAsHint_) return;
    showUrlAsHint_ = on;
    setToolTip(on ? url_ : QString());
}

bool THTTPLabel::windowActive() const {
    return IsWindowActive ? IsWindowActive() : window()->isActiveWindow();
}

void THTTPLabel::apply(const Look& look) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look.background);
    pal.setColor(QPalette::WindowText, look.font);
    setPalette(pal);
    QFont f = font();
    f.setBold(look.bold);
    f.setUnderline(look.underline);
    setFont(f);
    update();
}

// Works on a copy, so HighlightNoneFocused itself is unchanged; only its font colour, bold and
// underline reach the screen.
THTTPLabel::Look THTTPLabel::inactiveLook() const {
    // With another window active the background stays normal.
    Look look = HighlightNoneFocused;
    look.background = Normal.background;
    return look;
}

void THTTPLabel::playSound() {
    if (PlaySoundOnFocus && sound_) sound_->play("CCSelect");
}

// Also plays the hover sound when the mouse is over the label in an active window, so a new
// address set at that moment is heard.
void THTTPLabel::UpdateLook() {
    if (!over_) {
        apply(Normal);
    } else if (windowActive()) {
        playSound();
        apply(HighlightFocused);
    } else {
        apply(inactiveLook());
    }
}

// over_ is set before the callbacks, so MouseOver() is already true inside them. The callback for
// the window state runs before OnGetFocus, and the sound does not depend on highlights().
void THTTPLabel::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    over_ = true;
    if (windowActive()) {
        playSound();
        if (highlights()) apply(HighlightFocused);
        if (OnGetFocusWindowActive) OnGetFocusWindowActive();
    } else {
        if (highlights())
            apply(inactiveLook());
        if (OnGetFocusWindowInActive) OnGetFocusWindowInActive();
    }
    if (OnGetFocus) OnGetFocus();
}

// The window state is asked afresh, so if it changed during the hover, the callback here is of the
// other kind than the one on entering.
void THTTPLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    over_ = false;
    apply(Normal);
    if (windowActive()) {
        if (OnLooseFocusWindowActive) OnLooseFocusWindowActive();
    } else if (OnLooseFocusWindowInActive) {
        OnLooseFocusWindowInActive();
    }
    if (OnLooseFocus) OnLooseFocus();
}

// The launcher is handed OnOpenFailed to report its own failures; a refused address reports here
// at once. OnClick runs in every case, even with an empty address or no launcher.
void THTTPLabel::Click() {
    if (!url_.isEmpty() && launcher_) {
        if (IsOpenableLink(url_))
            launcher_->openDocument(url_.toStdString(), OnOpenFailed);
        else if (OnOpenFailed)
            OnOpenFailed();
    }
    if (OnClick) OnClick();
}

void THTTPLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Click();
}

}  // namespace kalmora
