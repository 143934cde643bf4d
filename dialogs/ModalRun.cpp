#include "dialogs/ModalRun.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <deque>
#include <utility>

#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
std::deque<ModalAnswers::Answer>& answers() {
    static std::deque<ModalAnswers::Answer> queue;
    return queue;
}
std::deque<QString>& folders() {
    static std::deque<QString> queue;
    return queue;
}
std::deque<QString>& files() {
    static std::deque<QString> queue;
    return queue;
}
QString& lastFileStart() {
    static QString start;
    return start;
}
} // namespace

void ModalAnswers::push(Answer answer) { answers().push_back(std::move(answer)); }

bool ModalAnswers::clear() {
    const bool wasEmpty = empty();
    answers().clear();
    folders().clear();
    files().clear();
    return wasEmpty;
}

bool ModalAnswers::empty() { return answers().empty() && folders().empty() && files().empty(); }

void ModalAnswers::pushFolder(const QString& folder) { folders().push_back(folder); }

void ModalAnswers::pushFile(const QString& file) { files().push_back(file); }

QString ModalAnswers::lastFileStart() { return kalmora::lastFileStart(); }

int ExecModal(QDialog& dialog) {
    if (answers().empty()) return dialog.exec();
    ModalAnswers::Answer answer = std::move(answers().front());
    answers().pop_front();
    dialog.setResult(QDialog::Rejected);
    dialog.show(); // what the dialog does when shown runs as it would under exec
    const int result = answer(dialog);
    dialog.hide();
    return result;
}

QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) {
    if (!folders().empty()) {
        QString folder = folders().front();
        folders().pop_front();
        return folder;
    }
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

QString ChooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& suffix,
                   const QString& startAt, bool save) {
    const QString start = save && QFileInfo(startAt).isRelative()
                              ? QDir(pathToQ(DocumentsFolder())).filePath(startAt)
                              : startAt;
    lastFileStart() = start;
    if (!files().empty()) {
        QString file = files().front();
        files().pop_front();
        return file;
    }
    QFileDialog dialog(owner, title, start, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void SetUpSaveDialog(QFileDialog& dialog) {
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(pathToQ(DocumentsFolder()));
}

} // namespace kalmora
