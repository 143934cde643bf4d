#pragma once
// How the program's own dialogs are shown modally, with a seam for tests.
//
// Every dialog of dialogs/ that a caller opens goes through ExecModal instead of QDialog::exec.
// A test (of a dialog, or of the main window that opens it) queues one answer per dialog it
// expects: the answer receives the dialog, already filled by its caller, drives it by object
// names (set fields, click buttons) and returns the dialog's result. Without a queued answer the
// dialog runs its own modal loop. The folder chooser has the same kind of seam.
//
//   ModalAnswers::push([](QDialog& d) {
//       EXPECT_EQ(d.objectName(), "LoginDlg");
//       d.findChild<QLineEdit*>("PasswordEdit")->setText("geheim");
//       d.findChild<QPushButton*>("LoginBtn")->click();
//       return d.result();
//   });

#include <QString>

#include <functional>

class QDialog;
class QFileDialog;
class QWidget;

namespace kalmora {

class ModalAnswers {
public:
    using Answer = std::function<int(QDialog&)>;
    // Queues the answer for the next dialog shown through ExecModal.
    static void push(Answer answer);
    // Drops every queued answer; true when none was left (each expected dialog was shown).
    static bool clear();
    static bool empty();

    // Queues the folder that the next folder chooser returns (an empty text: cancelled).
    static void pushFolder(const QString& folder);
    // Queues the file that the next file chooser returns (an empty text: cancelled).
    static void pushFile(const QString& file);
    // Where the last file chooser opened (its start folder or file), answered or not.
    static QString lastFileStart();
};

// Shows a dialog modally, or hands it to the next queued answer. Returns the dialog's result.
int ExecModal(QDialog& dialog);

// The desktop's folder chooser (new folders may be created in it); the empty text on cancel.
QString ChooseFolder(QWidget* owner, const QString& title, const QString& start);

// The desktop's file chooser (a dialog of ExecModal when no file is queued). `save`: a file to
// write (the overwrite question, `suffix` added to a name without one); otherwise an existing file
// to open. `filter` in Qt's form ("Ini-Dateien (*.ini)"); `start` the folder or file it opens on
// (a file to write without a folder, or none: in the documents folder). The empty text on cancel.
QString ChooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& suffix,
                   const QString& start, bool save);

// Qt's own file dialogs list sizes and dates as the desktop's locale writes them, whatever the
// program's: from the call on, every one shown lists them as the program's locale (German) does.
// Once per application; later calls do nothing.
void ListFilesInGerman();

// Makes `dialog` the program's chooser of a file to write ("SaveDialog", Qt's own dialog, any
// name), opened in the documents folder, as every file the program offers to write.
void SetUpSaveDialog(QFileDialog& dialog);

} // namespace kalmora
