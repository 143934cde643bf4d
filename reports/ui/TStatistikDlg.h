#pragma once
// "Statistik": charts of the stored connections of one user or of every user over a calendar
// year, month or day. The variant menu chooses what is counted; the chart of the active page is
// computed when it does not already show the chosen variant. Print, save and copy need right 18,
// another user's data right 3. The chosen variant is kept in the settings, the window's place in
// "StatisticWinPos".

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "reports/ReportContext.h"
#include "reports/Statistics.h"

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kalmora {

class TRePosApp;
class TStatisticChart;

// Where "Speichern" writes the chart and in which format: a typed suffix ".svg" or ".bmp" (any
// letter case) decides; any other name gets the suffix of the chosen filter and its format.
struct ChartFile {
    QString Name;
    bool Svg = false;
};
ChartFile ChartFileFor(const QString& typed, bool svgFilter);

class TStatistikDlg : public QDialog {
public:
    explicit TStatistikDlg(reports::ReportContext& context, QWidget* parent = nullptr);
    ~TStatistikDlg() override;

    // Selectors.
    QWidget* CoolBar;
    QComboBox* UserNamesCB;
    QComboBox* DaysCB;
    QComboBox* MonthsCB;
    QComboBox* YearsCB;
    QToolButton *DaysUpDownUp, *DaysUpDownDown, *MonthsUpDownUp, *MonthsUpDownDown, *YearsUpDownUp, *YearsUpDownDown;
    // Commands.
    QWidget* CoolBar1;
    QToolButton* StatisticSelectBtn;
    QToolButton* Button3D;
    QToolButton* LabelsBtn;
    QToolButton* ProviderNamesBtn;
    QToolButton* PrintBtn;
    QToolButton* SaveBtn;
    QToolButton* CopyToClipBoardBtn;
    QToolButton* ContextHelpBtn;
    QMenu* SPopupMenu;
    QMenu* ClipboardPopupMenu;
    // Pages and charts.
    QTabWidget* PC;
    TStatisticChart* YearChart;
    TStatisticChart* MonthChart;
    TStatisticChart* DayChart;
    QTimer* StartUpTimer;

    // The variant menu's items by their Tag (top-level items and sub-items).
    QAction* MenuItem(int tag) const;
    // The Tag of the variant button.
    int SelectedVariant() const { return selectTag_; }
    TStatisticChart* ActiveChart() const;
    bool Busy() const { return busy_; }
    // How many charts were computed (tests check that a click without change computes nothing).
    int RunCount() const { return runs_; }

    // Handlers.
    void StatisticForMenuItemClick(QAction* item); // null: the variant button
    void PCChange(int index);
    void UserNamesCBChange();
    void DaysCBChange();
    void MonthsCBChange(bool fromList);
    void YearsCBChange();
    void UpDown(QComboBox* list, int step);
    void ProviderNamesBtnClick();
    void Button3DClick();
    void LabelsBtnClick();
    void PrintBtnClick();
    void SaveBtnClick();
    void CopyToClipBoardBtnClick();
    void CopyItemClick(QAction* item);
    void ContextHelpBtnClick();

    void reject() override;

    // Outputs of the active chart, also for tests: an image file ("BMP"), an SVG file, a printer.
    bool SaveChartBitmap(const QString& fileName);
    bool SaveChartSvg(const QString& fileName);
    QByteArray ChartSvg();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addVariant(QMenu* menu, QActionGroup* group, int tag, const QString& caption, std::uint32_t help);
    QMenu* addSubMenu(QActionGroup* group, int tag, const QString& caption, std::uint32_t help);
    void takeIntoButton(QAction* item);
    void uncheckSubMenus(const std::vector<int>& tags);
    int subVariantOf(int variant) const;
    void FillDayList();
    void SetChartTagsToZero();
    void ShowStatistic(reports::StatView view, int variant);
    void setBusy(bool busy);
    bool right(int number);
    void RestoreSelection();
    void StoreSelection();

    reports::ReportContext& ctx_;
    std::unique_ptr<reports::IStatisticSource> source_;
    QActionGroup* topGroup_;
    QActionGroup* clipboardGroup_;
    std::map<int, QAction*> items_;
    std::map<int, QMenu*> subMenus_; // by the Tag of their item
    TRePosApp* rePos_;
    int selectTag_ = -1;
    int copyTag_ = 1; // the checked copy item: 1 bitmap, 2 SVG
    int yearTag_ = 0;
    int runs_ = 0;
    bool busy_ = false;
    bool firstShow_ = true;
    bool helpMode_ = false;
};

} // namespace kalmora
