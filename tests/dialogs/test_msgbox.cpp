// The message box under the offscreen platform: caption and icon per kind, button sets and results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "dialogs/FormTools.h"
#include "dialogs/ProgMsgBox.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

// Opens real message boxes and checks both what the user sees and which result the caller gets.
// ProgMsgBox blocks until the box is closed, so a callback is queued beforehand and runs in the
// box's event loop. In showAndPress this callback copies the box's state into a SeenBox and clicks
// a button, whose result then comes back through the blocked call. The Escape test queues
// callbacks of its own, as it needs a second one in case the key leaves the box open.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList buttonTexts;
    bool onTop = false;
    bool closeButton = false; // the title bar offers one
    int width = 0, need = 0;  // the box's width and what its caption needs
};

// Shows the box through the core's interface, looks at it while it is open and presses `press`.
int showAndPress(const std::string& text, const std::string& caption, int kind, int buttons,
                 QMessageBox::StandardButton press, SeenBox* seen) {
    test::qtApp();
    // Copies its captures, seen as a pointer. The caller's SeenBox outlives the callback because
    // the call below returns only after the box has closed.
    test::whenModalShown([=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box open";
            return;
        }
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // Texts are appended, so a SeenBox used for two boxes holds the buttons of both, while the
        // other fields show the last one.
        for (QAbstractButton* b : box->buttons()) seen->buttonTexts << b->text();
        seen->onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        const Qt::WindowFlags flags = box->windowFlags();
        // Without CustomizeWindowHint a window gets the usual title bar with its close button.
        // With the hint it has just the elements asked for, so the close flag decides.
        seen->closeButton = !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
        // After what the event loop does once it is shown (a layout request among it).
        QApplication::processEvents();
        seen->width = box->width();
        // Measured from the window title and not from the caption passed in, which may be empty
        // and replaced by the default for the kind.
        seen->need = CaptionWidthNeed(box->windowTitle());
        QAbstractButton* b = box->button(press);
        if (!b) {
            ADD_FAILURE() << "button not offered";
            // Closes the box, since otherwise the blocked call would never return and the whole
            // test run would hang.
            box->done(0);
            return;
        }
        b->click();
    });
    QtMessages messages;
    return messages.ProgMsgBox(text, caption, kind, buttons);
}

} // namespace

TEST(ProgMsgBox, KindGivesDefaultCaptionAndIcon) {
    // The icon does not follow the wording of the caption: kind 0, Fehler, has the Warning icon
    // and kind 3, Warnung, the Critical one. Kind 7 stands for an unknown number and gets neither
    // caption nor icon.
    struct Case {
        int kind;
        const char* caption;
        QMessageBox::Icon icon;
    } cases[] = {
        {0, "Fehler", QMessageBox::Warning},   {1, "Information", QMessageBox::Information},
        {2, "Frage", QMessageBox::Question},   {3, "Warnung", QMessageBox::Critical},
        {4, "Bestätigung", QMessageBox::Question}, {7, "", QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        EXPECT_EQ(showAndPress("Text äöü", "", c.kind, mbOK, QMessageBox::Ok, &seen), mrOk);
        EXPECT_EQ(seen.title, QString::fromUtf8(c.caption)) << "kind " << c.kind;
        EXPECT_EQ(seen.icon, c.icon) << "kind " << c.kind;
        EXPECT_EQ(seen.text, QStringLiteral("Text äöü"));
        EXPECT_TRUE(seen.onTop);
    }
}

TEST(ProgMsgBox, GivenCaptionWinsAlsoForUnknownKind) {
    SeenBox seen;
    // Caption and icon are settled separately. Kind 7 takes the given caption but still has no
    // icon, and kind 3 keeps its icon under a caption of its own.
    showAndPress("x", "Tarifstrukturen", 7, mbOK, QMessageBox::Ok, &seen);
    EXPECT_EQ(seen.title, QStringLiteral("Tarifstrukturen"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    showAndPress("x", "Eigene", 3, mbOK, QMessageBox::Ok, &seen);
    EXPECT_EQ(seen.title, QStringLiteral("Eigene"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

TEST(ProgMsgBox, ButtonSetsAndResults) {
    using B = QMessageBox;
    // The offered set is compared as a whole, so an extra button fails a case just like a missing
    // one. The last row shows that an empty set still gets an OK button, without which the box
    // could not be answered.
    struct Case {
        int set;
        B::StandardButtons offered;
        B::StandardButton press;
        int result;
    } cases[] = {
        {mbAbortRetryIgnore, B::Abort | B::Retry | B::Ignore, B::Abort, mrAbort},
        {mbAbortRetryIgnore, B::Abort | B::Retry | B::Ignore, B::Retry, mrRetry},
        {mbAbortRetryIgnore, B::Abort | B::Retry | B::Ignore, B::Ignore, mrIgnore},
        {mbOK, B::Ok, B::Ok, mrOk},
        {mbOKCancel, B::Ok | B::Cancel, B::Cancel, mrCancel},
        {mbOKCancel, B::Ok | B::Cancel, B::Ok, mrOk},
        {mbRetryCancel, B::Retry | B::Cancel, B::Retry, mrRetry},
        {mbYesNo, B::Yes | B::No, B::Yes, mrYes},
        {mbYesNo, B::Yes | B::No, B::No, mrNo},
        {mbYesNoCancel, B::Yes | B::No | B::Cancel, B::Cancel, mrCancel},
        {mbYesNoCancel, B::Yes | B::No | B::Cancel, B::No, mrNo},
        // Bits add their Windows codes: OK/Cancel (1) and Yes/No (4) make Retry/Cancel (5).
        {mbOKCancel | mbYesNo, B::Retry | B::Cancel, B::Retry, mrRetry},
        {0, B::Ok, B::Ok, mrOk},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        EXPECT_EQ(showAndPress("Frage?", "", mkFrage, c.set, c.press, &seen), c.result) << "set " << c.set;
        EXPECT_EQ(seen.buttons, c.offered) << "set " << c.set;
    }
}

TEST(ProgMsgBox, WindowsLineBreaksBecomeLineBreaks) {
    SeenBox seen;
    // A lone CR becomes one line break, and CR LF becomes one as well, not two: the two pairs
    // before Ende give \n\n. Replacing each CR first would double them.
    showAndPress("Fehler beim Öffnen.\rAnwendung kann nicht fortgesetzt werden!\r\n\r\nEnde", "", mkFehler, mbOK,
                 QMessageBox::Ok, &seen);
    EXPECT_EQ(seen.text, QStringLiteral("Fehler beim Öffnen.\nAnwendung kann nicht fortgesetzt werden!\n\nEnde"));
}

TEST(ProgMsgBox, ButtonsSpeakGerman) {
    SeenBox seen;
    showAndPress("?", "", mkFrage, mbYesNoCancel, QMessageBox::Yes, &seen);
    // The whole text is compared, including the & that marks the shortcut letter.
    EXPECT_TRUE(seen.buttonTexts.contains(QStringLiteral("&Ja")));
    EXPECT_TRUE(seen.buttonTexts.contains(QStringLiteral("&Nein")));
    EXPECT_TRUE(seen.buttonTexts.contains(QStringLiteral("Abbrechen")));
}

TEST(ProgMsgBox, EscapeOnlyAnswersWhereCancelOrALoneOkIsOffered) {
    test::qtApp();
    // The fallback keeps the test from hanging where Escape has no effect, and its result tells
    // the two outcomes apart.
    auto pressEscapeThen = [](QMessageBox::StandardButton fallback) {
        test::whenModalShown([fallback] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
            // When Escape did not close it, press the fallback.
            QPointer<QMessageBox> same(box);
            test::whenModalShown([fallback, same] {
                if (same && same->isVisible()) same->button(fallback)->click();
            });
        });
    };
    pressEscapeThen(QMessageBox::Yes);
    EXPECT_EQ(ProgMsgBox(QStringLiteral("?"), {}, mkFrage, mbYesNo), mrYes); // Escape did nothing
    // The fallback would give mrOk, so mrCancel can only come from Escape.
    pressEscapeThen(QMessageBox::Ok);
    EXPECT_EQ(ProgMsgBox(QStringLiteral("?"), {}, mkFrage, mbOKCancel), mrCancel);
    pressEscapeThen(QMessageBox::Ok);
    EXPECT_EQ(ProgMsgBox(QStringLiteral("!"), {}, mkFehler, mbOK), mrOk);
}

// QMessageBox sizes itself as it is shown, after every window was widened for its caption: the
// box still shows its caption whole in a window manager's title bar.
TEST(ProgMsgBox, TheBoxIsAsWideAsItsCaptionNeeds) {
    // Covers long captions, an empty one that becomes Fehler, and a text wider than its title,
    // where the text sets the width.
    struct Case {
        const char* text;
        const char* caption;
        int kind;
    } cases[] = {
        {"Kalmora muss neu gestartet werden.", "Geänderte Programmeinstellungen", mkInformation},
        {"Der Kalmora - Editor konnte nicht geöffnet werden.", "Fehler beim Ausführen von /usr/share/kalmora/KM_REdit",
         mkFehler},
        {"Kurz.", "", mkFehler},
        {"Ein Text, der länger ist als sein Titel, gibt der Box ihre Breite.", "Titel", mkWarnung},
    };
    for (const auto& c : cases) {
        // Names the case in failures reported from within showAndPress too.
        SCOPED_TRACE(c.caption);
        SeenBox seen;
        showAndPress(c.text, c.caption, c.kind, mbOK, QMessageBox::Ok, &seen);
        EXPECT_GE(seen.width, seen.need);
    }
}

// A box that cannot be closed without an answer offers no close button in its title bar.
TEST(ProgMsgBox, OnlyABoxThatMayCloseShowsACloseButton) {
    using B = QMessageBox;
    // The close button follows the same rule as Escape: it is there when Cancel or a lone OK is
    // offered. Yes/No and Abort/Retry/Ignore have neither, so closing the box would leave the
    // caller without an answer.
    struct Case {
        int set;
        B::StandardButton press;
        bool closeButton;
    } cases[] = {
        {mbOK, B::Ok, true},          {mbOKCancel, B::Ok, true},        {mbYesNoCancel, B::Yes, true},
        {mbRetryCancel, B::Retry, true}, {mbYesNo, B::Yes, false},      {mbAbortRetryIgnore, B::Retry, false},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        showAndPress("?", "", mkFrage, c.set, c.press, &seen);
        EXPECT_EQ(seen.closeButton, c.closeButton) << "set " << c.set;
        // Leaving out the close button means changing the window flags, and the box must not lose
        // its place on top through that.
        EXPECT_TRUE(seen.onTop) << "set " << c.set;
    }
}
