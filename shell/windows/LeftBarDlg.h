#pragma once
// "Kontroll-Leiste konfigurieren": which main-menu commands the left bar shows, and in which order.

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QPushButton;
class QTreeWidget;

namespace kalmora {

class ActionRegistry;

// The six commands of the left bar by default.
const std::vector<std::string>& DefaultLeftBarCommands();

// The command a stored left-bar name stands for: the stored "GnstigsterProvider1" is the command
// "Günstigster Provider..." of this window ("CheapestProviderBtn"); other names stay.
std::string LeftBarCommandName(const std::string& stored);

struct LeftBarRow {
    QAction* action = nullptr;
    QString caption; // the menu caption without "&", cut before ".."
};

// The commands the left bar can show, in menu order: every top-level menu but the second and
// the sixth, their entries and the entries of their submenus, when the command is bound, in no
// exclusive group, enabled, visible, has an image and its "tag" is not 99; a caption already
// listed is skipped.
std::vector<LeftBarRow> CollectLeftBarRows(const QMenuBar& menuBar, const ActionRegistry& actions);
// Whether a stored name is a command the bar can carry (as above, enabled or not).
bool IsLeftBarCommand(const QMenuBar& menuBar, const ActionRegistry& actions, const std::string& name);

class TMainLVCfgDlg : public QDialog {
public:
    // `current`: the left bar's commands (action names) in order; they lead the list, checked.
    TMainLVCfgDlg(const QMenuBar& menuBar, const ActionRegistry& actions, const std::vector<std::string>& current,
                  QWidget* parent = nullptr);

    // "Standard": exactly the default commands checked.
    void StandardClick();
    // The checked rows' action names in row order (what the caller stores after OK).
    std::vector<std::string> CheckedCommands() const;

    QTreeWidget* LV;
    QPushButton* OKBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kBesideColumn = 30; // the list's width less its column's
    void updateOk();
};

} // namespace kalmora
