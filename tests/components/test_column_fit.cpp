// Lists kept as wide as their rows: in a window that would make them narrower, with longer rows
// added later, a larger font or a caption above the rows, no row is cut or scrolled sideways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "components/ColumnFit.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

// The rows of `view` stand whole in its viewport.
void expectRowsWhole(const QAbstractItemView& view, const char* when) {
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        const QModelIndex index = view.model()->index(r, 0);
        EXPECT_LE(view.sizeHintForIndex(index).width(), view.viewport()->width())
            << when << ": " << index.data().toString().toStdString();
    }
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << when;
}

TEST(KeepRowsWhole, ARowListStaysAsWideAsItsRows) {
    test::qtApp();
    struct Case {
        const char* name;
        std::function<QAbstractItemView*(QWidget*)> make;
    };
    const Case cases[] = {
        {"list",
         [](QWidget* parent) {
             auto* list = new QListWidget(parent);
             list->addItems({QStringLiteral(" Daten in eine Textdatei exportieren"),
                             QStringLiteral(" Daten in eine dBase - Datei exportieren")});
             return list;
         }},
        {"tree with rows below others",
         [](QWidget* parent) {
             auto* tree = new QTreeWidget(parent);
             tree->setHeaderHidden(true);
             auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Verbindungen")});
             new QTreeWidgetItem(top, {QStringLiteral("Hinweiston bei Verbindungsendeerkennung")});
             tree->expandAll();
             return tree;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QAbstractItemView* view = c.make(&window);
        layout->addWidget(view);
        KeepRowsWhole(*view);
        window.resize(60, 200); // narrower than any row: the layout gives the list what it keeps
        window.show();
        QApplication::processEvents();
        expectRowsWhole(*view, "shown");

        if (auto* list = qobject_cast<QListWidget*>(view))
            list->addItem(QStringLiteral(" Daten nach MS Excel und nach MS Word exportieren, beides auf einmal"));
        else
            new QTreeWidgetItem(static_cast<QTreeWidget*>(view)->topLevelItem(0),
                                {QStringLiteral("Hinweis bei Überschreitung einer Einheitenanzahl je Verbindung")});
        QApplication::processEvents();
        QApplication::processEvents(); // the layout follows the list's new minimum
        expectRowsWhole(*view, "a longer row added");

        QFont larger = view->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        view->setFont(larger);
        QApplication::processEvents();
        expectRowsWhole(*view, "a larger font");
    }
}

// A list of one column under a caption, its column `around` narrower than the list (as the left
// bar's configuration has it): in a narrow window the caption is shown whole as well.
TEST(KeepRowsWhole, TheCaptionAboveTheRowsCountsAndTheRoomBesideThem) {
    test::qtApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    layout->addWidget(tree);
    tree->setHeaderLabels({QStringLiteral("Menüeintrag (Drag'n Drop um die Reihenfolge zu ändern)")});
    new QTreeWidgetItem(tree, {QStringLiteral("Statistik")});
    const int around = 30;
    KeepRowsWhole(*tree, around);
    window.resize(60, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_GE(tree->width() - around, tree->header()->sectionSizeHint(0));
}

// A list as wide as WidthForColumns says shows every fitted column, the last one too, without
// scrolling sideways.
TEST(FitColumnsToContents, AListAsWideAsItsColumnsNeedShowsThemAll) {
    test::qtApp();
    QTreeWidget tree;
    tree.setHeaderLabels({QStringLiteral("Verbindung zu/über/mit"), QStringLiteral("Nutzer"), QStringLiteral("Kat.")});
    new QTreeWidgetItem(&tree, {QStringLiteral("DFÜ-Netzwerk"), QStringLiteral("root"), QString()});
    FitColumnsToContents(tree); // as a window does before it is shown
    tree.resize(WidthForColumns(tree), 200);
    tree.show();
    QApplication::processEvents();
    FitColumnsToContents(tree);
    QApplication::processEvents();
    int columns = 0;
    for (int c = 0; c < tree.header()->count(); ++c) columns += tree.header()->sectionSize(c);
    EXPECT_LE(columns, tree.viewport()->width());
    EXPECT_FALSE(tree.horizontalScrollBar()->isVisible());
    for (int c = 0; c < tree.header()->count(); ++c)
        EXPECT_GE(tree.header()->sectionSize(c), tree.header()->sectionSizeHint(c)) << c;
}

} // namespace

// A window widened for its list's columns stays whole on the screen: where its wider frame would
// leave the screen on the right it moves left; a window with room where it is stays there; a list
// wider than the screen gets the screen's width from its left edge, and scrolls.
TEST(FitWindowToColumns, AWidenedWindowStaysOnTheScreen) {
    test::qtApp();
    struct Case {
        const char* what;
        double columns;   // what the two columns need together, in screen widths
        int fromRight;    // the window's left edge this far from the screen's right edge
        bool stays;       // the window keeps its place
    };
    const Case cases[] = {
        {"room where it is", 0.5, 0, true},
        {"near the right edge", 0.6, 250, false},
        {"wider than the screen", 2.0, 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* tree = new QTreeWidget;
        layout->addWidget(tree);
        const QRect screen = window.screen()->availableGeometry();
        // A text as wide as a share of the screen.
        auto text = [&](double share) {
            QString t;
            while (tree->fontMetrics().horizontalAdvance(t) < share * screen.width()) t += QLatin1Char('W');
            return t;
        };
        tree->setHeaderLabels({QStringLiteral("Verbindung"), QStringLiteral("Tarif")});
        new QTreeWidgetItem(tree, {text(c.columns / 2), text(c.columns / 2)});
        window.resize(200, 150);
        const int left = c.stays ? screen.left() + 10 : screen.right() + 1 - c.fromRight;
        window.move(left, screen.top() + 10);
        window.show();
        QApplication::processEvents();
        FitWindowToColumns(window, *tree);
        QApplication::processEvents();
        const QRect outer = window.frameGeometry();
        EXPECT_GT(window.width(), 200) << "widened";
        EXPECT_GE(outer.left(), screen.left());
        EXPECT_LE(outer.right(), screen.right());
        if (c.stays) {
            EXPECT_EQ(outer.left(), left);
        }
        if (c.columns > 1) {
            EXPECT_EQ(outer.width(), screen.width());
        }
    }
}
