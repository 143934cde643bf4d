#include "dialogs/ProgMsgBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "dialogs/FormTools.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {

// The Windows button-set codes, which several bits add together.
enum : int { codeOK = 0, codeOKCancel = 1, codeAbortRetryIgnore = 2, codeYesNoCancel = 3, codeYesNo = 4,
             codeRetryCancel = 5 };

// A box without a Cancel button cannot be dismissed by Escape or by closing the window (only
// the lone OK of an OK box answers Escape), so that its answer is always a button the caller
// offered; its title bar shows no close button. The box is as wide as its caption needs.
class ProgMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool dismissable() const {
        const auto set = standardButtons();
        return set.testFlag(QMessageBox::Cancel) || set == QMessageBox::StandardButtons(QMessageBox::Ok);
    }

protected:
    bool event(QEvent* e) override {
        const bool handled = QMessageBox::event(e);
        // QMessageBox sizes itself when it is shown and at each layout request, after every
        // window's widening, measuring its caption in a font of its own without a title bar's
        // icon and buttons; the caption's need comes after it.
        if (e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest) fitCaption();
        return handled;
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && !dismissable()) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!dismissable()) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    void fitCaption() {
        int need = CaptionWidthNeed(windowTitle());
        if (const QScreen* s = screen()) need = std::min(need, s->availableGeometry().width());
        if (width() >= need) return;
        QLayout* l = layout();
        // Wrapped text needs no more height at the greater width.
        const int h = l && l->hasHeightForWidth() ? l->totalHeightForWidth(need) : height();
        setFixedSize(need, h > 0 ? h : height());
        // The new size asks for no layout of its own: QMessageBox would size itself again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
};

void setGermanTexts(QMessageBox& box) {
    static const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } texts[] = {
        {QMessageBox::Ok, "OK"},           {QMessageBox::Cancel, "Abbrechen"}, {QMessageBox::Abort, "&Abbrechen"},
        {QMessageBox::Retry, "&Wiederholen"}, {QMessageBox::Ignore, "&Ignorieren"}, {QMessageBox::Yes, "&Ja"},
        {QMessageBox::No, "&Nein"},
    };
    for (const auto& t : texts)
        if (QAbstractButton* b = box.button(t.button)) b->setText(QString::fromUtf8(t.text));
}

} // namespace

QString MsgKindCaption(int kind) {
    switch (kind) {
    case mkFehler: return QStringLiteral("Fehler");
    case mkInformation: return QStringLiteral("Information");
    case mkFrage: return QStringLiteral("Frage");
    case mkWarnung: return QStringLiteral("Warnung");
    case mkBestaetigung: return QStringLiteral("Bestätigung");
    default: return {};
    }
}

QMessageBox::Icon MsgKindIcon(int kind) {
    switch (kind) {
    case mkFehler: return QMessageBox::Warning;  // the exclamation mark
    case mkInformation: return QMessageBox::Information;
    case mkFrage: return QMessageBox::Question;
    case mkWarnung: return QMessageBox::Critical; // the stop sign
    case mkBestaetigung: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons MsgButtonSet(int buttons) {
    int code = 0;
    if (buttons & mbAbortRetryIgnore) code += codeAbortRetryIgnore;
    if (buttons & mbOKCancel) code += codeOKCancel;
    if (buttons & mbRetryCancel) code += codeRetryCancel;
    if (buttons & mbYesNo) code += codeYesNo;
    if (buttons & mbYesNoCancel) code += codeYesNoCancel;
    switch (code) { // bit 2 (OK) adds nothing: OK is the default set
    case codeOKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case codeAbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case codeYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case codeYesNo: return QMessageBox::Yes | QMessageBox::No;
    case codeRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok; // codeOK, and sums that name no set of their own
    }
}

int MsgResultOf(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrCancel;
    }
}

int ProgMsgBox(const QString& text, const QString& caption, int kind, int buttons) {
    QWidget* owner = QApplication::activeWindow();
    ProgMessageBox box(owner);
    box.setObjectName(QStringLiteral("ProgMsgBox"));
    box.setIcon(MsgKindIcon(kind));
    box.setWindowTitle(caption.isEmpty() ? MsgKindCaption(kind) : caption);
    // Callers break lines the Windows way (CR LF, or a lone CR).
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(lines);
    box.setTextFormat(Qt::PlainText);
    const auto set = MsgButtonSet(buttons);
    box.setStandardButtons(set);
    setGermanTexts(box);
    if (set.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal); // sets the window's flags anew
    // Always in front. A box that refuses to close offers no close button: a title and its menu
    // only. (Set in one step: a later change of one flag would bring Qt's default buttons back.)
    Qt::WindowFlags flags = box.windowFlags() | Qt::WindowStaysOnTopHint;
    if (!box.dismissable())
        flags = (flags & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint;
    box.setWindowFlags(flags);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return mrCancel;
    return MsgResultOf(box.standardButton(clicked));
}

namespace {

// Deletes its window once none of the window's own windows is shown; it asks again each time
// the one it waits for is gone.
class DeleteWhenAlone : public QObject {
public:
    explicit DeleteWhenAlone(QWidget* window) : QObject(window), window_(*window) { check(); }

private:
    void check() {
        for (QWidget* own : window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!own->isWindow() || !own->isVisible()) continue;
            connect(own, &QObject::destroyed, this, &DeleteWhenAlone::check, Qt::UniqueConnection);
            return;
        }
        window_.deleteLater();
    }
    QWidget& window_;
};

} // namespace

void DeleteOnceItsBoxesClosed(QWidget* window) {
    if (window) new DeleteWhenAlone(window);
}

int QtMessages::ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) {
    return kalmora::ProgMsgBox(toQ(text), toQ(caption), kind, buttons);
}

IMessages& MessagesOr(IMessages* messages) {
    static QtMessages box;
    return messages ? *messages : box;
}

} // namespace kalmora
