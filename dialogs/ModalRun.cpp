/*
 * Runs modal dialogs and file or folder choices, or takes their results from queues filled
 * beforehand. ModalAnswers fills three first-in, first-out queues; ExecModal, ChooseFolder and
 * ChooseFile each look in their own queue first and open a real dialog only when it is empty. The
 * queues are static and unlocked, so they belong to the GUI thread. Separately, an
 * application-wide event filter adjusts file dialogs as they are shown, so that sizes and dates
 * follow the program's locale.
 */
#include "dialogs/ModalRun.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStyle>
#include <QTreeView>

#include <deque>
#include <utility>

#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
// The queue is created on first use, so it can be filled at any time, even during static
// initialisation.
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
    // Taken before clearing: true means that every queued answer had already been used. The last
    // file start is left alone.
    const bool wasEmpty = empty();
    answers().clear();
    folders().clear();
    files().clear();
    return wasEmpty;
}

bool ModalAnswers::empty() { return answers().empty() && folders().empty() && files().empty(); }

void ModalAnswers::pushFolder(const QString& folder) { folders().push_back(folder); }

void ModalAnswers::pushFile(const QString& file) { files().push_back(file); }

// The qualified name reaches the function above; unqualified, this member would call itself
// without end.
QString ModalAnswers::lastFileStart() { return kalmora::lastFileStart(); }

int ExecModal(QDialog& dialog) {
    if (answers().empty()) return dialog.exec();
    ModalAnswers::Answer answer = std::move(answers().front());
    // The answer leaves the queue before it runs, so a dialog opened from within it takes the next
    // answer and not the same one again.
    answers().pop_front();
    dialog.setResult(QDialog::Rejected);
    dialog.show(); // what the dialog does when shown runs as it would under exec
    // The answer's return value is the result, whatever the dialog's own result() says; no event
    // loop is started here.
    const int result = answer(dialog);
    dialog.hide();
    return result;
}

QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) {
    if (!folders().empty()) {
        // Copied before the pop, which destroys the queued string.
        QString folder = folders().front();
        folders().pop_front();
        return folder;
    }
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

QString ChooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& suffix,
                   const QString& startAt, bool save) {
    // Saving "report.txt" starts at that name in the documents folder; absolute paths, and every
    // path when opening, stay as given.
    const QString start = save && QFileInfo(startAt).isRelative()
                              ? QDir(pathToQ(DocumentsFolder())).filePath(startAt)
                              : startAt;
    // Recorded before the queue is looked at, so lastFileStart() is also right when a queued file
    // answers.
    lastFileStart() = start;
    if (!files().empty()) {
        QString file = files().front();
        files().pop_front();
        return file;
    }
    // With no queued file, the dialog still goes through ExecModal, so an answer pushed for
    // dialogs can drive it. A queued file is returned as it is, without the default suffix.
    QFileDialog dialog(owner, title, start, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

namespace {

// A file dialog's list with its size and date columns written in the program's locale; the file
// model writes them in the desktop's.
class GermanFileList final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.isValid()) {
            // The file model understands only its own indexes, so the proxy's index is mapped
            // first.
            const QModelIndex file = mapToSource(index);
            // Column 1 is the size and column 3 the modification date; folders in column 1 fall
            // through to the model's own text.
            if (index.column() == 1 && !files->isDir(file)) return QLocale().formattedDataSize(files->size(file));
            if (index.column() == 3) return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class GermanFileDialogs final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = event->type() == QEvent::Show ? qobject_cast<QFileDialog*>(watched) : nullptr;
        // A dialog that has a proxy is left alone, so showing it again does not stack a second
        // one.
        if (!dialog || dialog->proxyModel()) return false;
        dialog->setProxyModel(new GermanFileList(dialog));
        // The size column as wide as a size of four digits and two decimals needs.
        const QString widest = QLocale().formattedDataSize(Q_INT64_C(1023) * 1024 * 1024);
        for (QTreeView* list : dialog->findChildren<QTreeView*>()) {
            const int need = list->fontMetrics().horizontalAdvance(widest) +
                             2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            // The column is only ever widened; the count check keeps section 1 from being asked
            // for where it does not exist.
            if (list->header()->count() > 1 && list->header()->sectionSize(1) < need) list->header()->resizeSection(1, need);
        }
        return false;
    }
};

const char* const kGermanFileDialogsName = "kalmora-german-file-dialogs";

} // namespace

void ListFilesInGerman() {
    QCoreApplication* app = QCoreApplication::instance();
    // The name marks the installed filter, so repeated calls add no second one. Before the
    // application object exists the call does nothing.
    if (!app || app->findChild<QObject*>(QLatin1String(kGermanFileDialogsName), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new GermanFileDialogs(app); // lives as long as the application
    filter->setObjectName(QLatin1String(kGermanFileDialogsName));
    app->installEventFilter(filter);
}

void SetUpSaveDialog(QFileDialog& dialog) {
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    // Qt's own dialog is chosen before the other properties are set, since options have to be in
    // place before the dialog is configured or shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(pathToQ(DocumentsFolder()));
}

} // namespace kalmora
