#pragma once
// "Grafische Darstellung der Tarife": the tariff graph of one zone and day, as unit lengths or
// prices per unit, with the band under the mouse, a blinking marker at the present time, and the
// picture saved as a bitmap or copied to the clipboard.

#include <QDialog>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

#include "dialogs/TariffDialogContext.h"
#include "dialogs/TariffGraphLayout.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace kalmora {

// Reading the date field: day, month and year between the two separators, blanks around the
// digits allowed. Empty: the field is empty or not 10 characters long; Invalid: a part is no
// number, the date does not exist or the year has not four digits.
enum class GraphDateRead { Ok, Empty, Invalid };
GraphDateRead ReadGraphDate(const QString& text, char separator, int& day, int& month, int& year);

class TGraphTarifDlg : public QDialog {
public:
    TGraphTarifDlg(const TariffDialogContext& ctx, QWidget* parent = nullptr);
    ~TGraphTarifDlg() override;

    // The opener's part: the zones of the structure, the chosen one, and the date.
    void SetStructure(const std::string& structureFile, const std::string& zone);
    void SetDate(int day, int month, int year);

    QComboBox* TarifCB;
    QToolButton* TarifSelectBtn;
    QLineEdit* DateEdit;
    QCheckBox* WeekendChk;
    QCheckBox* FeiertagChk;
    QCheckBox* CWChk;
    QCheckBox* CPChk;
    QPushButton* yBtn;      // property "Tag": 1 unit-length graph, 2 price graph
    QPushButton* RefreshBtn;
    QPushButton* PicSaveAsBtn;
    QPushButton* CloseBtn;
    QFrame* PicGroundPanel;
    QLabel* PaintImage;
    QLabel* TimeMarker;
    QLabel* DayLabel;
    QLabel* InfoLabel;
    QLabel* TarifInfoLabel;
    QLabel* StatusLabel;
    QLabel* ISDNChannelHint;
    QLabel* Clock;
    QMenu* PopupMenu;
    QTimer* TimeTimer;
    QTimer* ClockTimer;

    // The picture and what the last drawing left.
    const QImage& GraphBitmap() const { return bitmap_; }
    int DayWidth() const { return dayWidth_; }
    const std::vector<GraphBar>& BarList() const { return bars_; }
    int HoverIndex() const { return hoverIndex_; }
    const std::string& StructureFile() const { return structure_; }
    int Mode() const { return mode_; }

    void RefreshBtnClick();
    // Checks and normalises the date when the field is left; false after the message.
    bool DateEditExit();
    void yBtnClick();
    void TarifSelectBtnClick();
    void PicSaveAsBtnClick();
    void CopyToClipboard();
    // The band under a point of the picture; `marker` when the point lies on the time marker.
    void HoverAt(int x, int y, bool marker);
    void TimeTimerTimer();
    void ClockTimerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void reject() override;

private:
    void draw();
    void setMode(int mode);
    void fail(const std::string& text);
    std::string currency() const;

    TariffDialogContext ctx_;
    QImage bitmap_;
    std::string structure_;
    std::vector<GraphBar> bars_;
    int dayWidth_ = 0;
    int hoverIndex_ = -1;
    int mode_ = 1;
    bool markerBlink_ = true;
    bool drawing_ = false;
};

// Opens the graph for a structure and zone on today's date with the given forcing options.
void ShowTariffGraph(const TariffDialogContext& ctx, const std::string& structureFile, const std::string& zone,
                     bool holiday, bool cityWeekend, bool cityPlus, QWidget* parent = nullptr);

} // namespace kalmora
