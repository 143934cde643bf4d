// Settings on a full configuration disk, in the program as main() builds it: each save of a part
// of the settings that a command makes is told once, with its cause, and the window and the live
// settings show what is stored; the whole save names its cause too.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "ProgramInProcess.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ShellContext.h"
#include "support/FileSizeLimit.h"

namespace kalmora::test {
namespace {

// What a full disk gives as the cause: the writes of the settings file fail past its blocks.
bool NamesTheFullDisk(const std::string& text) {
    return text.find(settings::kSaveFailedMessage) == 0 && text.find("\rUrsache: ") != std::string::npos &&
           text.find("Datenträger") != std::string::npos;
}

struct PartialSave {
    const char* name;
    // The value the save stores, as text.
    std::function<std::string(const TIniEntries&)> value;
    // Reads the part as stored into a settings object.
    std::function<void(TIniEntries&, TTheRegIniFile&, const settings::LoadContext&)> load;
    // The user's step that changes the value and saves it.
    std::function<void(ShellAssembly&)> step;
    // What the window shows of the value; empty: the window shows nothing of it.
    std::function<std::string(ShellAssembly&)> shown;
};
void PrintTo(const PartialSave& c, std::ostream* os) { *os << c.name; }

std::string Flag(bool on) { return on ? "1" : "0"; }
std::string Checked(ShellAssembly& shell, const char* action) {
    return Flag(shell.Main().Actions().action(action)->isChecked());
}
void Trigger(ShellAssembly& shell, const char* action) { ASSERT_TRUE(shell.Main().Actions().trigger(action)) << action; }

class PartialSaveOnAFullDisk : public ProgramInProcess, public ::testing::WithParamInterface<PartialSave> {};

TEST_P(PartialSaveOnAFullDisk, IsToldOnceWithItsCauseAndTheWindowShowsWhatIsStored) {
    const PartialSave& c = GetParam();
    start();
    TTheRegIniFile& reg = *shell->SettingsEnv().Registry;
    const auto stored = [&] {
        TIniEntries fresh;
        c.load(fresh, reg, settings::contextFor(reg, shell->SettingsEnv().Defaults));
        return c.value(fresh);
    };
    const std::string before = stored();
    ASSERT_EQ(c.value(shell->Ini()), before);
    const std::size_t told = messages.shown.size();
    messages.expect(settings::kSaveFailedMessage);
    {
        const FileSizeLimit full(0);
        c.step(*shell);
    }
    ASSERT_TRUE(messages.done());
    ASSERT_EQ(messages.shown.size(), told + 1) << "told once";
    EXPECT_TRUE(NamesTheFullDisk(messages.shown.back().text)) << messages.shown.back().text;
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    EXPECT_EQ(stored(), before) << "nothing of the part is stored";
    EXPECT_EQ(c.value(shell->Ini()), before) << "the live settings hold what is stored";
    if (c.shown) {
        EXPECT_EQ(c.shown(*shell), before) << "the window shows what is stored";
    }

    // With room again the same step stores its change, and tells nothing.
    c.step(*shell);
    EXPECT_EQ(messages.shown.size(), told + 1);
    EXPECT_NE(stored(), before);
    EXPECT_EQ(c.value(shell->Ini()), stored());
}

INSTANTIATE_TEST_SUITE_P(
    Saves, PartialSaveOnAFullDisk,
    ::testing::Values(
        PartialSave{"Toolbar", [](const TIniEntries& i) { return Flag(i.ToolbarVisible); },
                    [](TIniEntries& i, TTheRegIniFile& r, const settings::LoadContext& x) { settings::LoadToolbars(i, r, x); },
                    [](ShellAssembly& s) { Trigger(s, "MainMenuToolbar1Active"); },
                    [](ShellAssembly& s) { return Checked(s, "MainMenuToolbar1Active"); }},
        PartialSave{"ChannelBundling", [](const TIniEntries& i) { return Flag(i.ISDNDouble); },
                    [](TIniEntries& i, TTheRegIniFile& r, const settings::LoadContext& x) { settings::LoadTariffOptions(i, r, x); },
                    [](ShellAssembly& s) { Trigger(s, "ISDNDoubleMenuItem1"); },
                    [](ShellAssembly& s) { return Checked(s, "ISDNDoubleMenuItem1"); }},
        PartialSave{"InstantDiscount", [](const TIniEntries& i) { return Flag(i.SRACTIVE); },
                    [](TIniEntries& i, TTheRegIniFile& r, const settings::LoadContext& x) { settings::LoadTariffOptions(i, r, x); },
                    [](ShellAssembly& s) { Trigger(s, "Sofortrabattverwenden1"); },
                    [](ShellAssembly& s) { return Checked(s, "Sofortrabattverwenden1"); }},
        PartialSave{"TariffUpdates", [](const TIniEntries& i) { return Flag(i.TariffUpdatesAvail); },
                    [](TIniEntries& i, TTheRegIniFile& r, const settings::LoadContext& x) {
                        settings::LoadTariffUpdatesAvail(i, r, x);
                    },
                    [](ShellAssembly& s) {
                        s.Ini().TariffUpdatesAvail = !s.Ini().TariffUpdatesAvail;
                        s.Engine().SaveTariffUpdatesAvail();
                    },
                    {}},
        PartialSave{"SummaryAtTheEnd", [](const TIniEntries& i) { return Flag(i.ShowConnDiscDlg); },
                    [](TIniEntries& i, TTheRegIniFile& r, const settings::LoadContext& x) {
                        settings::LoadCategorySelection(i, r, x);
                    },
                    [](ShellAssembly& s) {
                        s.Ini().ShowConnDiscDlg = !s.Ini().ShowConnDiscDlg;
                        s.Engine().ConnectionView.SaveCategorySelection();
                    },
                    {}}),
    [](const ::testing::TestParamInfo<PartialSave>& info) { return std::string(info.param.name); });

class WholeSaveOnAFullDisk : public ProgramInProcess {};

TEST_F(WholeSaveOnAFullDisk, NamesItsCause) {
    start();
    const double before = shell->Ini().TAX;
    shell->Ini().TAX = before + 2;
    messages.expect(settings::kSaveFailedMessage);
    {
        const FileSizeLimit full(0);
        EXPECT_FALSE(shell->SaveSettings());
    }
    ASSERT_TRUE(messages.done());
    EXPECT_TRUE(NamesTheFullDisk(messages.shown.back().text)) << messages.shown.back().text;
}

} // namespace
} // namespace kalmora::test
