#pragma once
// "Verbindung beendet": the summary of a stored connection and the choice of its category. It
// closes by itself 30 seconds after it is shown unless the user works with it (any click, a
// change of the category, the "NICHT mehr anzeigen" box start the 30 seconds again). The
// countdown's handler Tick() is public, so tests count the seconds themselves.

#include <QDialog>

#include <functional>
#include <vector>

#include "engine/RunningConnection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kalmora {

class IMessages;

struct ConnDiscServices {
    // The categories of the category file (names and ids, any order).
    std::function<std::vector<CategoryChoice>()> categories;
    // The user right 5 (change categories); the check shows its own refusal.
    std::function<bool()> mayEditCategories;
    // The category editor, modal.
    std::function<void(QWidget* parent)> editCategories;
    IMessages* messages = nullptr;
};

class TConnDiscDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSeconds = 30;
    TConnDiscDlg(const ConnDiscRequest& request, ConnDiscServices services, QWidget* parent = nullptr);

    // One second of the countdown.
    void Tick();
    // The user works with the dialog: the 30 seconds start again.
    void RestartCountdown();
    int SecondsShown() const { return tag_; }
    bool CountdownRunning() const;
    // Fills the list again (keeps the chosen line).
    void FillCategories();
    // Chooses the category the summary offers first: the one chosen last, when it is listed.
    void Preselect();
    void AddCatBtnClick();
    ConnDiscAnswer Answer() const;

    QLabel *ConnTime = nullptr, *ConnCost = nullptr, *ConnTarget = nullptr;
    QComboBox* CatCB = nullptr;
    QPushButton *AddCatBtn = nullptr, *OKBtn = nullptr;
    QCheckBox *EverUseThisCatChkBox = nullptr, *NShowAgain = nullptr;
    QTimer* Timer = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void notShownAgain();
    ConnDiscServices services_;
    std::int32_t preselected_ = 0;
    int tag_ = 0;
};

// Shows the dialog without waiting for it: the program goes on while it is open. When it closes
// (by itself, by the user or by accept()) `chosen` gets what the user chose, and the dialog goes.
TConnDiscDlg* ShowConnDiscDlg(const ConnDiscRequest& request, ConnDiscServices services,
                              std::function<void(const ConnDiscAnswer&)> chosen, QWidget* parent = nullptr);
// What the summary gives when it closes by itself untouched: the connection is stored with it
// before the summary is shown (and when nobody is there to see one, the computer shutting down).
ConnDiscAnswer UnattendedConnDiscAnswer(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories);

} // namespace kalmora
