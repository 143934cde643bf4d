// The effect label's face and the link label's hover looks, sound and opening of addresses.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

#include "components/Labels.h"
#include "support/QtApp.h"
#include "support/WarningFakes.h"

using namespace kalmora;

namespace {

// Stands in for the system's launcher: it starts nothing and keeps each address handed to
// openDocument, so a test can count what a click opened. The callback passed along is not called.
class OpeningLauncher : public IProcessLauncher {
public:
    bool startDetached(const std::string&, const std::vector<std::string>&, const std::string&) override {
        return false;
    }
    void openDocument(const std::string& url, std::function<void()>) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// A link label in a shown window, with each of its callbacks writing a word to events, so the
// tests can check which ones fired and in what order. The URL is left unset; a test that needs one
// calls SetUrl itself.
struct Link : ::testing::Test {
    // Members are initialised in the order they are declared, so this one has to stay ahead of the
    // widgets: a QWidget needs the application object to exist. The comma expression makes the
    // call and yields true.
    bool appReady = (test::qtApp(), true);
    OpeningLauncher launcher;
    test::RecordingSound sound;
    QWidget window;
    // Declared after window, launcher and sound because it is built with their addresses.
    THTTPLabel* label = new THTTPLabel(&window, &launcher, &sound);
    bool active = true;
    std::vector<std::string> events;

    Link() {
        // The label asks this callback whether its window is active, so a test switches the answer
        // with a bool and does not depend on the desktop giving the window the focus.
        label->IsWindowActive = [this] { return active; };
        label->OnGetFocus = [this] { events.push_back("get"); };
        label->OnGetFocusWindowActive = [this] { events.push_back("get-active"); };
        label->OnGetFocusWindowInActive = [this] { events.push_back("get-inactive"); };
        label->OnLooseFocus = [this] { events.push_back("lose"); };
        label->OnClick = [this] { events.push_back("click"); };
        label->setText("Homepage");
        label->resize(100, 20);
        window.show();
    }
    // Sends the event straight to the label, with no real pointer involved. sendEvent returns
    // after the event was handled, so the looks can be checked on the next line.
    void enter() {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(label, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(label, &e);
    }
    QColor fontColour() const { return label->palette().color(QPalette::WindowText); }
    QColor background() const { return label->palette().color(QPalette::Window); }
};

TEST_F(Link, HoverInTheActiveWindowHighlightsAndPlaysTheSound) {
    label->SetUrl("https://www.example.org/");
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    enter();
    EXPECT_EQ(fontColour(), label->HighlightFocused.font);
    EXPECT_EQ(background(), label->HighlightFocused.background);
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().underline());
    // One entry into the label plays one sound.
    EXPECT_EQ(sound.played, std::vector<std::string>{"CCSelect"});
    leave();
    EXPECT_EQ(fontColour(), label->Normal.font);
    EXPECT_FALSE(label->font().underline());
    // The event for the window's state comes before the general one, and leaving has a single
    // event whatever that state is.
    EXPECT_EQ(events, (std::vector<std::string>{"get-active", "get", "lose"}));
}

TEST_F(Link, InactiveWindowShowsItsOwnLookWithoutSound) {
    label->SetUrl("https://www.example.org/");
    // Only the font colour of this look is changed, so the background checked below still equals
    // the normal one.
    label->HighlightNoneFocused.font = Qt::darkBlue;
    active = false;
    enter();
    EXPECT_EQ(fontColour(), QColor(Qt::darkBlue));
    EXPECT_EQ(background(), label->Normal.background);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"get-inactive", "get"}));
}

TEST_F(Link, BlankUrlKeepsTheNormalLookButFiresEvents) {
    label->PlaySoundOnFocus = false;
    enter();
    EXPECT_EQ(fontColour(), label->Normal.font);
    // Compared before the second round, because leave() and enter() would add their own words to
    // the list.
    EXPECT_EQ(events, (std::vector<std::string>{"get-active", "get"}));
    label->HighLightOnBlankURL = true;
    // The look is chosen on entering, so the mouse has to leave and come back for the new setting
    // to show.
    leave();
    enter();
    EXPECT_EQ(fontColour(), label->HighlightFocused.font);
}

// Only http, https and mailto addresses reach the launcher. Local files, program paths and scripts
// do not, and neither does a web scheme with no host behind it.
TEST_F(Link, ClickOpensOnlyWebAndMailAddresses) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://www.example.org/tarife", true},
                          {"http://example.org", true},
                          {"mailto:info@example.org", true},
                          {"file:///etc/passwd", false},
                          {"/usr/bin/xterm", false},
                          {"javascript:alert(1)", false},
                          {"http://", false}};
    for (const auto& c : cases) {
        // Emptied for each case, so the size below counts this click alone.
        launcher.opened.clear();
        label->SetUrl(c.url);
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(launcher.opened.size(), c.opens ? 1u : 0u) << c.url;
    }
    label->SetUrl("");
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    // Drops what the clicks of the loop have recorded, so that the list shows this last click
    // only.
    events.clear();
    launcher.opened.clear();
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(launcher.opened.empty());
    // Without an address the click still reaches OnClick; it just opens nothing.
    EXPECT_EQ(events, std::vector<std::string>{"click"});
}

TEST(LinkText, BareTextsGetTheirSchemeAndOthersStayAsTheyAre) {
    // Columns: the text as typed, the scheme to put before it if it has none, the expected link,
    // and whether that link may be opened. A port after a colon is not mistaken for a scheme,
    // blanks around the text go, a scheme in capitals is accepted unchanged, and a blank text
    // stays empty instead of becoming a lone scheme.
    const struct {
        const char* text;
        const char* bare;
        const char* link;
        bool opens;
    } cases[] = {{"www.example.org", "http", "http://www.example.org", true},
                 {" www.example.org:8080/a ", "http", "http://www.example.org:8080/a", true},
                 {"https://example.org", "http", "https://example.org", true},
                 {"info@example.org", "mailto", "mailto:info@example.org", true},
                 {"MAILTO:info@example.org", "http", "MAILTO:info@example.org", true},
                 {"file:///bin/sh", "http", "file:///bin/sh", false},
                 {"myapp:run", "mailto", "myapp:run", false},
                 {"  ", "http", "", false}};
    for (const auto& c : cases) {
        const QString link = CompleteLink(QString::fromUtf8(c.text), QString::fromUtf8(c.bare));
        EXPECT_EQ(link.toStdString(), c.link) << c.text;
        // Completing and permitting are separate steps: myapp:run keeps its own scheme and is
        // refused only here.
        EXPECT_EQ(IsOpenableLink(link), c.opens) << c.text;
    }
}

TEST(FxLabel, PaintsFrameBevelsAndFaceFromTheOutsideIn) {
    test::qtApp();
    TFxLabel l;
    l.SetBorderSingle(true);
    l.SetBevelOuter(bvRaised);
    l.SetBorderWidth(2);
    l.SetBevelInner(bvLowered);
    l.SetColor(QColor(10, 20, 30));
    // An empty caption keeps letters off the pixels read below.
    l.SetCaption("");
    const QPalette pal = l.palette();
    l.resize(60, 30);
    QImage img = l.grab().toImage();
    // A row halfway down, clear of the top and bottom edges, so that reading from x = 0 inwards
    // crosses the left side of each layer: 1 frame + 1 bevel + 2 border + 1 bevel puts the face at
    // x = 5.
    const int y = 15;
    EXPECT_EQ(img.pixel(0, y), pal.color(QPalette::Shadow).rgb());  // single frame
    EXPECT_EQ(img.pixel(1, y), pal.color(QPalette::Light).rgb());   // raised: light at the left
    EXPECT_EQ(img.pixel(2, y), QColor(10, 20, 30).rgb());           // border in Color
    EXPECT_EQ(img.pixel(3, y), QColor(10, 20, 30).rgb());
    EXPECT_EQ(img.pixel(4, y), pal.color(QPalette::Dark).rgb());    // lowered: shadow at the left
    EXPECT_EQ(img.pixel(5, y), QColor(10, 20, 30).rgb());           // face
    // Resized, it paints to the new size.
    l.resize(90, 30);
    img = l.grab().toImage();
    EXPECT_EQ(img.width(), 90);
    // Column 89 is the single frame, so the outer bevel's right side is at 88.
    EXPECT_EQ(img.pixel(88, y), pal.color(QPalette::Dark).rgb());   // raised: shadow at the right
}

// What is drawn on the graphic's canvas is what it shows, whatever its effect.
TEST(FxGraphic, ShowsWhatIsDrawnOnItsCanvas) {
    test::qtApp();
    for (int effect : {0, 41}) {
        SCOPED_TRACE(effect);
        TFXGraphic g;
        g.SetEffect(effect);
        // Comes before GetCanvas, which takes its size from the control.
        g.resize(40, 20);
        QImage& canvas = g.GetCanvas(); // made at the control's size
        EXPECT_EQ(canvas.size(), QSize(40, 20));
        {
            // The inner block ends the painter, and with it the drawing on the canvas, before
            // grab() reads the result.
            QPainter p(&canvas);
            p.fillRect(QRect(0, 0, 40, 20), Qt::white);
            p.fillRect(QRect(10, 5, 8, 4), QColor(200, 0, 0));
        }
        const QImage img = g.grab().toImage();
        // The red rectangle covers columns 10 to 17 and rows 5 to 8, so (12, 6) lies inside it.
        // The last pixel, (39, 19), shows that the canvas reaches the far corner.
        EXPECT_EQ(img.pixel(12, 6), QColor(200, 0, 0).rgb());
        EXPECT_EQ(img.pixel(2, 2), QColor(Qt::white).rgb());
        EXPECT_EQ(img.pixel(39, 19), QColor(Qt::white).rgb());
    }
}

}  // namespace
