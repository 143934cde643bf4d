// The caption text component against a desktop of pretend windows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/TAWTC.h"
#include "support/FakeWindowSystem.h"
#include "support/QtApp.h"

using namespace kalmora;
using kalmora::test::FakeWindowSystem;

namespace {

// One step of a scene: bring a window to the front, set the text, let the timer look, ...
struct Step {
    // Front and Close take a key of Desktop::ids in arg and Text takes the text itself; the other
    // steps ignore arg, so they are written with the operation alone.
    enum Op { Front, Text, Tick, Off, Close, Blank, Left, NoDialogs, OwnWindowToo } op;
    std::string arg = {};
};

// The scenes are filled by position, so the order of the fields matters. A scene that leaves out
// the last field expects that no window is remembered. Windows missing from the captions map are
// not checked.
struct Scene {
    const char* name;
    std::vector<Step> steps;
    // Captions at the end, by window name ("" in the map: the window is closed).
    std::map<std::string, std::string> captions;
    // The window that is remembered at the end ("" for none).
    std::string last = {};
};

// The windows of every scene: Editor, Terminal, a dialog, the program's own window, a window
// without a caption, the desktop's own window and the root window.
struct Desktop {
    // Not owned: the component takes over the fake, so this pointer is good only as long as that
    // component lives.
    FakeWindowSystem* ws;
    std::map<std::string, IWindowSystem::WindowId> ids;
    // The keys are the scenes' names for the windows and can differ from the captions: "Dialog"
    // carries "Einstellungen", "Own" carries "Kalmora" and "Progman" carries "Program Manager".
    // Expected captions must use the latter, steps the former.
    explicit Desktop(FakeWindowSystem* w) : ws(w) {
        ids["Editor"] = ws->open("Editor");
        ids["Terminal"] = ws->open("Terminal");
        ids["Dialog"] = ws->open("Einstellungen", true);
        ids["Own"] = ws->open("Kalmora");
        ids["Untitled"] = ws->open("");
        ids["Desk"] = ws->openDesktopShell();
        ids["Progman"] = ws->open("Program Manager");
        // The root window is not opened like the others; its id is a constant of the fake.
        ids["Root"] = FakeWindowSystem::kRoot;
    }
};

} // namespace

// Plays each scene against its own fake, desktop and component, so no option, text or remembered
// window leaks from one scene into the next.
TEST(CaptionText, Scenes) {
    kalmora::test::qtApp();
    using S = Step;
    // Captions are built from the window's own caption, not from what it shows at the moment. In
    // "a new text replaces the old one" the second tick must not add the text twice, and after
    // "0,13 EUR" the third must give "Editor 0,13 EUR", not "Editor 0,12 EUR 0,13 EUR".
    const Scene scenes[] = {
        {"no text changes nothing", {{S::Front, "Editor"}, {S::Tick}}, {{"Editor", "Editor"}}},
        {"a window without caption and the root window are left alone",
         {{S::Text, "0,12 EUR"}, {S::Front, "Untitled"}, {S::Tick}, {S::Front, "Root"}, {S::Tick}},
         {{"Untitled", ""}}},
        {"a new text replaces the old one",
         {{S::Text, "0,12 EUR"},
          {S::Front, "Editor"},
          {S::Tick},
          {S::Tick},
          {S::Text, "0,13 EUR"},
          {S::Tick}},
         {{"Editor", "Editor 0,13 EUR"}},
         "Editor"},
        {"text in front of the caption",
         {{S::Left}, {S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}},
         {{"Editor", "0,12 EUR Editor"}},
         "Editor"},
        {"without the blank",
         {{S::Blank}, {S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}},
         {{"Editor", "Editor0,12 EUR"}},
         "Editor"},
        {"the text moves along with the window in front",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Front, "Terminal"}, {S::Tick}},
         {{"Editor", "Editor"}, {"Terminal", "Terminal 0,12 EUR"}},
         "Terminal"},
        {"the program's own window changes nothing and the last window keeps its text",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Front, "Own"}, {S::Tick}},
         {{"Editor", "Editor 0,12 EUR"}, {"Own", "Kalmora"}},
         "Editor"},
        {"the program's own window when allowed",
         {{S::OwnWindowToo}, {S::Text, "0,12 EUR"}, {S::Front, "Own"}, {S::Tick}},
         {{"Own", "Kalmora 0,12 EUR"}},
         "Own"},
        {"a dialog keeps its caption but is remembered",
         {{S::NoDialogs},
          {S::Text, "0,12 EUR"},
          {S::Front, "Editor"},
          {S::Tick},
          {S::Front, "Dialog"},
          {S::Tick}},
         {{"Editor", "Editor"}, {"Dialog", "Einstellungen"}},
         "Dialog"},
        {"a dialog shows the text by default",
         {{S::Text, "0,12 EUR"}, {S::Front, "Dialog"}, {S::Tick}},
         {{"Dialog", "Einstellungen 0,12 EUR"}},
         "Dialog"},
        {"the desktop in front gives the last window its caption back",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Front, "Desk"}, {S::Tick}},
         {{"Editor", "Editor"}},
         "Editor"},
        {"\"Program Manager\" in front does the same",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Front, "Progman"}, {S::Tick}},
         {{"Editor", "Editor"}, {"Progman", "Program Manager"}},
         "Editor"},
        {"switching off restores the caption and forgets the window",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Off}},
         {{"Editor", "Editor"}}},
        {"a window that closed meanwhile is skipped",
         {{S::Text, "0,12 EUR"}, {S::Front, "Editor"}, {S::Tick}, {S::Close, "Editor"}, {S::Off}},
         {{"Editor", ""}}},
        {"a window that closed is not touched when another comes to the front",
         {{S::Text, "0,12 EUR"},
          {S::Front, "Editor"},
          {S::Tick},
          {S::Close, "Editor"},
          {S::Front, "Terminal"},
          {S::Tick}},
         {{"Editor", ""}, {"Terminal", "Terminal 0,12 EUR"}},
         "Terminal"},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        auto fake = std::make_unique<FakeWindowSystem>();
        // Taken before the move below, which leaves the unique_ptr empty; the test still needs the
        // fake to change the front window and read captions.
        FakeWindowSystem* ws = fake.get();
        Desktop desk(ws);
        TAWTC awtc(nullptr, std::move(fake));
        // Tells the component which window is the program's own; the two scenes with "Own" in
        // front depend on it.
        awtc.MainWindowHandle = desk.ids["Own"];
        awtc.SetInterval(250);
        // Enabled before the first step, so every scene sets its options and its text on a running
        // component.
        awtc.SetEnabled(true);
        EXPECT_TRUE(awtc.TimerActive());
        for (const Step& s : scene.steps) {
            switch (s.op) {
            case S::Front:
                // at() instead of [] makes a misspelled window name throw rather than quietly add
                // an entry with id 0.
                ws->front = desk.ids.at(s.arg);
                break;
            case S::Text:
                awtc.SetTextToAdd(s.arg);
                break;
            case S::Tick:
                // The tick is called directly, so no scene waits for the 250 set above. The timer
                // has to stay active even after a tick that changes nothing.
                awtc.TimerTick();
                EXPECT_TRUE(awtc.TimerActive());
                break;
            case S::Off:
                awtc.SetEnabled(false);
                break;
            case S::Close:
                ws->close(desk.ids.at(s.arg));
                break;
            case S::Blank:
                awtc.InsertBlank = false;
                break;
            case S::Left:
                awtc.TextDirection = tdLeft;
                break;
            case S::NoDialogs:
                awtc.ShowInDlgWnds = false;
                break;
            case S::OwnWindowToo:
                // Despite its name, this flag decides here whether the program's own window gets
                // the text: with false, "Kalmora" becomes "Kalmora 0,12 EUR".
                awtc.OnlyOnMinimized = false;
                break;
            }
        }
        for (const auto& [name, caption] : scene.captions) {
            const auto id = desk.ids.at(name);
            // A closed window is still looked up by its old id and must read as an empty caption.
            EXPECT_EQ(ws->GetCaption(id), caption) << name;
        }
        // 0 stands for no window. Being remembered does not mean showing the text: with the
        // desktop in front, "Editor" has its caption back and is still the last window.
        EXPECT_EQ(awtc.LastWindow(), scene.last.empty() ? 0 : desk.ids.at(scene.last));
    }
}

// Follows one component through its defaults, one tick with a text, switching off and switching on
// again.
TEST(CaptionText, SwitchingOffClearsTheTextAndIntervalsBelowOneBecomeOne) {
    kalmora::test::qtApp();
    auto fake = std::make_unique<FakeWindowSystem>();
    FakeWindowSystem* ws = fake.get();
    TAWTC awtc(nullptr, std::move(fake));
    EXPECT_FALSE(awtc.GetEnabled());
    EXPECT_EQ(awtc.GetInterval(), 1000);
    for (int v : {0, -5}) {
        awtc.SetInterval(v);
        EXPECT_EQ(awtc.GetInterval(), 1);
    }
    const auto editor = ws->open("Editor");
    ws->front = editor;
    awtc.SetEnabled(true);
    awtc.SetTextToAdd("0,12 EUR");
    awtc.TimerTick();
    EXPECT_EQ(ws->caption(editor), "Editor 0,12 EUR");
    // The shown caption is split in two: "Editor" is kept for restoring, and the added part
    // includes the separating blank, so both joined give "Editor 0,12 EUR".
    EXPECT_EQ(awtc.SavedCaption(), "Editor");
    EXPECT_EQ(awtc.AddedPart(), " 0,12 EUR");
    awtc.SetEnabled(false);
    EXPECT_TRUE(awtc.GetTextToAdd().empty());
    EXPECT_TRUE(awtc.SavedCaption().empty());
    EXPECT_TRUE(awtc.AddedPart().empty());
    EXPECT_FALSE(awtc.TimerActive());
    // Switched on again, nothing shows until a new text is set.
    awtc.SetEnabled(true);
    awtc.TimerTick();
    // The editor is still in front, so this also shows that switching off had taken the text out
    // of its caption.
    EXPECT_EQ(ws->caption(editor), "Editor");
}

// The component is destroyed while its text is still showing, without being switched off first.
TEST(CaptionText, DestructionGivesTheCaptionBack) {
    kalmora::test::qtApp();
    auto fake = std::make_unique<FakeWindowSystem>();
    FakeWindowSystem* ws = fake.get();
    const auto editor = ws->open("Editor");
    std::vector<std::string> written; // outlives the fake, which the component owns
    // Registered before the fake is handed over, and still called while the component is being
    // destroyed, which is when the second write comes.
    ws->onWrite = [&](const FakeWindowSystem::Write& w) { written.push_back(w.caption); };
    {
        // The inner block ends the component's life before the check; the fake goes with it, so ws
        // must not be used after the block.
        TAWTC awtc(nullptr, std::move(fake));
        ws->front = editor;
        awtc.SetEnabled(true);
        awtc.SetTextToAdd("0,12 EUR");
        awtc.TimerTick();
    }
    // The recorded writes are compared because the window can no longer be asked. Exactly two are
    // allowed: the tick's and the one that restores the caption.
    EXPECT_EQ(written, (std::vector<std::string>{"Editor 0,12 EUR", "Editor"}));
}
