// The tariff graph window over the fixture tariff: drawing, the date field, the mode button,
// saving, copying, hovering and the time marker.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <set>

#include "dialogs/TGraphTarifDlg.h"
#include "platform/qt/QtText.h"
#include "tariff_dialog_fixture.h"

namespace kalmora::test {
namespace {

// Runs the tariff graph window through ShowTariffGraph and inspects it while it is open. open()
// queues an answer that hands the dialog to the test's check and then rejects it, so the
// expectations inside a check run before open() returns. Settings in ini or ctx have to be made
// before open(), and expected messages before the step that raises them. Reading the date field is
// also tested alone, without a window.
class GraphDialogTest : public TariffDialogTest {
protected:
    // Opens the graph through its entry point and hands the shown dialog to `check`.
    void open(const std::function<void(TGraphTarifDlg&)>& check) {
        // Queued before the call below, which returns only after the dialog has ended. That is
        // also why capturing `check` by reference works. If another kind of dialog came up, the
        // reference cast would throw and fail the test.
        ModalAnswers::push([&](QDialog& d) {
            auto& g = dynamic_cast<TGraphTarifDlg&>(d);
            check(g);
            return int(QDialog::Rejected);
        });
        ShowTariffGraph(ctx, "PHONE.LCR", "Tagtarif", false, false, false);
    }
};

TEST_F(GraphDialogTest, DrawsTheZoneOfTodayWhenShown) {
    ini.ISDNDouble = true;
    open([&](TGraphTarifDlg& g) {
        EXPECT_TRUE(g.ISDNChannelHint->isVisible());
        EXPECT_EQ(g.TarifCB->currentText(), "Tagtarif");
        EXPECT_EQ(g.TarifCB->count(), 3);
        EXPECT_EQ(g.DateEdit->text(), "15.03.2005");
        EXPECT_EQ(g.DayLabel->text(), "Dienstag");
        EXPECT_EQ(g.InfoLabel->text(), "Werktag");
        // 24 hours at 23 pixels each.
        EXPECT_EQ(g.DayWidth(), 552);
        // A set, so a name carried by several bars counts once and their order does not matter.
        std::set<std::string> names;
        for (const GraphBar& b : g.BarList()) names.insert(b.Name);
        EXPECT_EQ(names, (std::set<std::string>{"Tag", "Nacht", "Abend"}));
        EXPECT_EQ(g.TarifInfoLabel->text(), "taktbezogene Abrechnung ");
        EXPECT_EQ(g.windowTitle(), "Grafische Darstellung der Tarife - LCR Test");
        EXPECT_TRUE(g.CloseBtn->isEnabled());
        EXPECT_TRUE(g.TimeTimer->isActive());
        // The clock with every field of one digit.
        clk.t.hour = 3;
        clk.t.minute = 4;
        clk.t.second = 7;
        // The separator is changed between two ticks, so the clock text must read it each time and
        // not keep the one from opening.
        for (char sep : {':', '.'}) {
            engine->Locale.TimeSeparator = sep;
            g.ClockTimerTimer();
            const QString s(QChar::fromLatin1(sep));
            EXPECT_EQ(g.Clock->text(), "03" + s + "04" + s + "07");
        }
    });
    // Housekeeping is switched off once and then on again. This is checked after open() has
    // returned, when the window is done.
    EXPECT_EQ(housekeepingCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(housekeeping);
}

TEST_F(GraphDialogTest, DateFieldRefusesImpossibleDatesAndNormalisesBlanks) {
    open([&](TGraphTarifDlg& g) {
        // A copy with its own pixels, so later drawing cannot change the picture it is compared
        // with.
        const QImage before = g.GraphBitmap().copy();
        g.DateEdit->setText("31.02.2024");
        messages.expect("Ungültiges Datum. Datum in der Form TT.MM.JJJJ angeben.");
        g.RefreshBtnClick();
        EXPECT_EQ(g.GraphBitmap(), before);

        // An empty field has a message of its own, different from that for an impossible date.
        // Leaving the field uses a third text and returns false.
        g.DateEdit->setText("");
        messages.expect("Das angegebene Datum ist ungültig!");
        g.RefreshBtnClick();

        messages.expect("Das Datum ist ungültig.");
        EXPECT_FALSE(g.DateEditExit());

        // Blanks stand in for leading zeros and are replaced by them on refresh. The engine's
        // holiday year follows the date entered, here from 2005 to 2024.
        g.DateEdit->setText(" 1. 1.2024");
        g.RefreshBtnClick();
        EXPECT_EQ(g.DateEdit->text(), "01.01.2024");
        EXPECT_EQ(g.DayLabel->text(), "Montag");
        EXPECT_EQ(engine->HolidayYear, 2024);
    });
}

TEST(GraphDate, ReadingTheDateField) {
    struct Case {
        const char* text;
        GraphDateRead result;
        int day = 0, month = 0, year = 0;
    };
    // 29.02. is accepted in the leap year 2024 and refused in 2023. A year of blanks and two
    // digits is Invalid, while the short "1.1.2024" counts as Empty, just like a field with only
    // its dots.
    for (const Case& c : std::vector<Case>{{"15.03.2005", GraphDateRead::Ok, 15, 3, 2005},
                                           {" 1. 1.2024", GraphDateRead::Ok, 1, 1, 2024},
                                           {"29.02.2024", GraphDateRead::Ok, 29, 2, 2024},
                                           {"29.02.2023", GraphDateRead::Invalid},
                                           {"31.02.2024", GraphDateRead::Invalid},
                                           {"01.13.2024", GraphDateRead::Invalid},
                                           {"01.01.  24", GraphDateRead::Invalid},
                                           {"  .  .    ", GraphDateRead::Empty},
                                           {"1.1.2024", GraphDateRead::Empty}}) {
        int d = 0, m = 0, y = 0;
        EXPECT_EQ(ReadGraphDate(QString::fromUtf8(c.text), '.', d, m, y), c.result) << c.text;
        // The three numbers are compared only for Ok; the test asks nothing of them in the other
        // cases.
        if (c.result == GraphDateRead::Ok) {
            EXPECT_EQ((std::vector<int>{d, m, y}), (std::vector<int>{c.day, c.month, c.year}));
        }
    }
}

TEST_F(GraphDialogTest, ModeButtonSwitchesToPricesAndBack) {
    open([&](TGraphTarifDlg& g) {
        // The button switches between modes 1 and 2, so the second click leads back. Its caption
        // and its Tag property must follow the mode.
        g.yBtn->click();
        EXPECT_EQ(g.Mode(), 2);
        EXPECT_EQ(g.yBtn->property("Tag").toInt(), 2);
        EXPECT_EQ(g.yBtn->text(), "€ - Uhrzeit");
        g.yBtn->click();
        EXPECT_EQ(g.Mode(), 1);
        EXPECT_EQ(g.yBtn->text(), "Dauer TE - Uhrzeit");
    });
}

TEST_F(GraphDialogTest, SavedBitmapReadsBackAndCopyFillsTheClipboard) {
    const QString file = pathToQ(dirs.root / "graph");
    open([&](TGraphTarifDlg& g) {
        // This answer is pushed while the graph itself is still open, because the file dialog runs
        // nested inside the click on the save button.
        ModalAnswers::push([&](QDialog& d) {
            auto& f = dynamic_cast<QFileDialog&>(d);
            f.selectFile(file);
            return int(QDialog::Accepted);
        });
        g.PicSaveAsBtn->click();
        // The chosen name has no extension, so the dialog must have added ".bmp".
        const QImage saved(file + ".bmp");
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), QSize(598, 278));
        // QImage treats pictures of different pixel formats as unequal, so the loaded one is
        // converted before the comparison.
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), g.GraphBitmap());

        // Emptied first, so that an older picture cannot make the check pass.
        QGuiApplication::clipboard()->clear();
        g.CopyToClipboard();
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(598, 278));
    });
}

TEST_F(GraphDialogTest, HoverMarkerAndClosing) {
    open([&](TGraphTarifDlg& g) {
        // 10:00 lies in the day band (08:00-17:59, x 218..447).
        g.TimeTimerTimer();
        EXPECT_EQ(g.TimeMarker->x(), 265);
        EXPECT_EQ(g.PaintImage->toolTip(), "Tag");
        g.HoverAt(300, 100, false);
        EXPECT_EQ(g.StatusLabel->text(), "Tag");
        EXPECT_GE(g.HoverIndex(), 0);
        // At y = 268 the pointer is below the bars, but x = 300 still lies within the day band's
        // 218 to 447, so its name stays. At x = 40 it has left that band, and both name and index
        // are cleared.
        g.HoverAt(300, 278 - 10, false); // below the bars
        EXPECT_EQ(g.StatusLabel->text(), "Tag"); // the band named last is still under x
        g.HoverAt(40, 278 - 10, false);
        EXPECT_EQ(g.StatusLabel->text(), "");
        EXPECT_EQ(g.HoverIndex(), -1);

        // The disabled close button makes both reject() and close() refuse.
        g.CloseBtn->setEnabled(false); // as during a drawing
        g.reject();
        EXPECT_TRUE(g.isVisible());
        EXPECT_FALSE(g.close());
        // Lifts that refusal before the check returns.
        g.CloseBtn->setEnabled(true);
    });
}

TEST_F(GraphDialogTest, AZoneNotInTheListIsRefusedAndThePictureStays) {
    open([&](TGraphTarifDlg& g) {
        // A plain drop-down list cannot show a text it does not contain, so the box is made
        // editable first.
        g.TarifCB->setEditable(true);
        g.TarifCB->setEditText("Unbekannt");
        messages.expect("Die Tarifzone ist ungültig!");
        g.RefreshBtnClick();
        // The width of the earlier drawing remains, so the refused zone did not reset the layout.
        EXPECT_EQ(g.DayWidth(), 552);
    });
}

TEST_F(GraphDialogTest, AnotherStructureComesFromTheZoneTree) {
    std::string askedStructure, askedZone;
    // Stands in for the zone tree. Both names arrive by reference holding the current choice; only
    // the zone is changed, and returning true accepts it.
    ctx.SelectPhoneProviderTariffs = [&](std::string& s, std::string& z, bool structureOnly, bool changeButton) {
        askedStructure = s;
        askedZone = z;
        EXPECT_TRUE(structureOnly);
        EXPECT_TRUE(changeButton);
        z = "Pauschal";
        return true;
    };
    open([&](TGraphTarifDlg& g) {
        g.TarifSelectBtn->click();
        EXPECT_EQ(g.TarifCB->currentText(), "Pauschal");
        ASSERT_EQ(g.BarList().size(), 1u);
        EXPECT_EQ(g.BarList()[0].Name, "Immer");
        // With a single band there is one price to name, so the billing line includes it.
        EXPECT_EQ(g.TarifInfoLabel->text(), "taktbezogene Abrechnung 0,04 € pro Einheit");
    });
    EXPECT_EQ(askedStructure, "PHONE.LCR");
    EXPECT_EQ(askedZone, "Tagtarif");
}

} // namespace
} // namespace kalmora::test
