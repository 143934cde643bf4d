/*
 * Attaches keyboard and focus rules to input controls. The key and trim rules are small event
 * filters, each created as a child of the control it watches, so a filter lives as long as its
 * control and the caller keeps nothing. A filter returns true to swallow a key press and false to
 * let the control handle it as usual. The key filters share one Enter routine, which passes the
 * focus on through FocusNextControl.
 */
#include "dialogs/FieldKeys.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

#include "dialogs/ProgMsgBox.h"

namespace kalmora {

namespace {

// Enter (or the keypad's) moves the focus on from the watched control; true when it was Enter.
bool enterMovesOn(QObject* watched, const QKeyEvent* key) {
    // Enter with Shift, Ctrl or Alt held is not taken. The keypad modifier is masked out because
    // the keypad's Enter carries it.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (auto* w = qobject_cast<QWidget*>(watched)) FocusNextControl(w);
    return true;
}

class EnterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::KeyPress && enterMovesOn(watched, static_cast<QKeyEvent*>(event));
    }
};

class DigitFilter : public QObject {
public:
    DigitFilter(QObject* parent, IMessages* messages) : QObject(parent), messages_(messages) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (enterMovesOn(watched, key)) return true;
        const QString t = key->text();
        // Arrows, Backspace and Ctrl combinations have an empty or unprintable text and pass. Only
        // ASCII digits count: "7" passes, "a" and a blank bring the message.
        if (t.isEmpty() || !t[0].isPrint() || (t[0] >= QChar('0') && t[0] <= QChar('9'))) return false;
        MessagesOr(messages_).ProgMsgBox("Nur Ziffern von \"0\" .. \"9\" erlaubt!", "", mkFehler, mbOK);
        return true;
    }

private:
    IMessages* messages_;
};

class NoTypingFilter : public QObject {
public:
    NoTypingFilter(QObject* parent, bool movesFocus) : QObject(parent), movesFocus_(movesFocus) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1) return false; // the window's help
        if (movesFocus_ && enterMovesOn(watched, key)) return true;
        // Arrow keys have no printable text and still reach the list, so it can be moved through.
        // Without movesFocus_, Enter passes here as well.
        if (key->text().isEmpty() || !key->text()[0].isPrint()) return false;
        if (movesFocus_)
            if (auto* w = qobject_cast<QWidget*>(watched)) FocusNextControl(w);
        return true;
    }

private:
    bool movesFocus_;
};

class TrimFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut)
            if (auto* e = qobject_cast<QLineEdit*>(watched)) {
                const QString t = e->text().trimmed();
                // Written back only when blanks were cut, since setText also moves the cursor and
                // clears the undo history.
                if (t != e->text()) e->setText(t);
            }
        return false;
    }
};

class NameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // One forbidden character refuses the whole edit: pasting "a/b" inserts nothing. An empty
        // name is acceptable here.
        for (QChar c : input)
            if (IsForbiddenNameChar(c)) return Invalid;
        return Acceptable;
    }
};

} // namespace

void FocusNextControl(QWidget* w) {
    QWidget* next = w->nextInFocusChain();
    // The focus chain is a ring, so coming back to w means that no other control can take the
    // focus, and it stays put.
    while (next && next != w &&
           (w->isAncestorOf(next) || !(next->isEnabled() && next->isVisible() && next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    if (next && next != w) next->setFocus(Qt::TabFocusReason);
}

void EnterMovesFocus(QWidget* control) { control->installEventFilter(new EnterFilter(control)); }

bool IsLeavingField(const QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void DigitKeysOnly(QWidget* control, IMessages* messages) {
    control->installEventFilter(new DigitFilter(control, messages));
}

void NoTyping(QWidget* control, bool movesFocus) { control->installEventFilter(new NoTypingFilter(control, movesFocus)); }

void TrimOnLeave(QLineEdit* field) { field->installEventFilter(new TrimFilter(field)); }

bool IsForbiddenNameChar(QChar c) {
    return c == u'"' || c == u'%' || c == u'&' || c == u'/' || c == u'?' || c == u'\\';
}

// setValidator takes no ownership; the field deletes the validator as its parent.
void FilterNameKeys(QLineEdit* field) { field->setValidator(new NameValidator(field)); }

} // namespace kalmora
