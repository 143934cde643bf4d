#pragma once
// The two dialogs around the data folder:
//   TSetDataDirDlg             "Datenordner festlegen": the choice of a data folder at start-up
//                              (RunSetDataDirDialog: the folder with a trailing "/", or nothing)
//   TUserDefDataPathChangeDlg  "Ordner für Datenablage": what to do with the data after the data
//                              folder changed (RunDataPathChangeDialog: 2 move, 3 copy, 4 nothing);
//                              the caller moves or copies the files.
// Both are shown through ExecModal (tests answer them, see ModalRun.h).

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace kalmora {

class TSetDataDirDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetDataDirDlg(QWidget* parent = nullptr);
    // The folder of the field with a trailing "/".
    QString ChosenFolder() const;

    QLineEdit* DirectoryEdit;
    QPushButton* BrowseBtn;
    QPushButton* OKBtn;

    void Browse();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();
};

// `formFont`: the setting OFFICE97FONT.
std::optional<QString> RunSetDataDirDialog(QWidget* parent, const QString& initial = {}, bool formFont = false);

class TUserDefDataPathChangeDlg : public QDialog {
    Q_OBJECT
public:
    enum Choice { Move = 2, Copy = 3, Nothing = 4 };
    explicit TUserDefDataPathChangeDlg(QWidget* parent = nullptr);

    QPushButton* MoveBtn;
    QPushButton* CopyBtn;
    QPushButton* NothingBtn;

    void reject() override; // only the three buttons close it

protected:
    void closeEvent(QCloseEvent* event) override;
};

int RunDataPathChangeDialog(QWidget* parent, bool formFont = false);

} // namespace kalmora
