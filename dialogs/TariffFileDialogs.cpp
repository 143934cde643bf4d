/*
 * Builds two small read-only windows and fills them from the engine's holiday data or from the
 * record of a tariff file. For each window a free function creates the dialog on the stack, fills
 * it while it is still hidden and hands it to ExecModal. The mail and web addresses of a file get
 * a link target only after TariffFileLink has completed and checked them. Blank fields receive
 * their placeholder in the show event, so filling has to come before showing.
 */
#include "dialogs/TariffFileDialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "components/Labels.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"

namespace kalmora {

TShowHolidaysDlg::TShowHolidaysDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ShowHolidaysDlg"));
    setWindowFlag(Qt::Tool);
    setWindowTitle(QStringLiteral("Feiertage"));
    HLB = new QListWidget(this);
    HLB->setObjectName(QStringLiteral("HLB"));
    CloseBtn = new QPushButton(QStringLiteral("Schließen"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HLB);
    layout->addWidget(CloseBtn, 0, Qt::AlignRight);
    resize(260, 320);
}

// Pads the year with zeros to four digits: 987 gives "Feiertage 0987".
void TShowHolidaysDlg::SetYear(int year) {
    setWindowTitle(QStringLiteral("Feiertage %1").arg(year, 4, 10, QLatin1Char('0')));
}

void TShowHolidaysDlg::SetLines(const std::vector<std::string>& lines) {
    HLB->clear();
    for (const std::string& line : lines) HLB->addItem(toQ(line));
}

void ShowHolidays(const TariffDialogContext& ctx, QWidget* parent) {
    if (!ctx.Engine) return;
    // The pause is declared before the dialog and lives to the end of the function, so a timer
    // that was running starts again only after the dialog is destroyed.
    TariffHousekeepingPause pause(ctx);
    // Read once, so that the list and the caption name the same year even if the clock passes New
    // Year meanwhile.
    const int year = clock().now().year;
    TShowHolidaysDlg dialog(parent);
    ctx.Engine->UpdateHolidayYear(year);
    std::vector<std::string> lines;
    ctx.Engine->FillHolidayList(lines, year);
    dialog.SetLines(lines);
    dialog.SetYear(year);
    ExecModal(dialog);
}

// Completes the text first and then judges the result by its scheme, which has to suit the field:
// a text that completes to an https address gives an empty string when `mail` is true, and so does
// a mailto address when `mail` is false.
QString TariffFileLink(const QString& text, bool mail) {
    const QString url = CompleteLink(text, mail ? QStringLiteral("mailto") : QStringLiteral("http"));
    if (url.isEmpty() || !IsOpenableLink(url)) return {};
    const QString scheme = QUrl(url).scheme().toLower();
    const bool fits = mail ? scheme == QLatin1String("mailto")
                           : scheme == QLatin1String("http") || scheme == QLatin1String("https");
    return fits ? url : QString();
}

TPhoneFilePropertyDlg::TPhoneFilePropertyDlg(IProcessLauncher* launcher, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PhoneFilePropertyDlg"));
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PC"));
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("Properties"));
    pages->addTab(page, QStringLiteral("Eigenschaften"));

    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("Image"));
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    PhoneProviderFileName = new QLineEdit(page);
    PhoneProviderFileName->setObjectName(QStringLiteral("PhoneProviderFileName"));
    PhoneProviderFileName->setReadOnly(true);
    PhoneProviderFileName->setFrame(false);
    FileDate = new QLabel(page);
    FileDate->setObjectName(QStringLiteral("FileDate"));
    EMail = new THTTPLabel(page, launcher, nullptr);
    EMail->setObjectName(QStringLiteral("EMail"));
    WWW = new THTTPLabel(page, launcher, nullptr);
    WWW->setObjectName(QStringLiteral("WWW"));
    Hotline = new QLineEdit(page);
    Hotline->setObjectName(QStringLiteral("Hotline"));
    Hotline->setReadOnly(true);
    Comment = new QPlainTextEdit(page);
    Comment->setObjectName(QStringLiteral("Comment"));
    Comment->setReadOnly(true);
    Copyright = new QLineEdit(page);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setReadOnly(true);

    auto* form = new QFormLayout;
    form->addRow(icon, PhoneProviderFileName);
    form->addRow(QStringLiteral("Datei aktualisiert am:"), FileDate);
    form->addRow(QStringLiteral("E-Mail des Anbieters:"), EMail);
    form->addRow(QStringLiteral("URL des Anbieters:"), WWW);
    form->addRow(QStringLiteral("Hotline des Anbieters:"), Hotline);
    form->addRow(QStringLiteral("Kommentar:"), Comment);
    form->addRow(QStringLiteral("Ersteller/Copyright der Datei:"), Copyright);
    page->setLayout(form);

    OKBtn = new QPushButton(QStringLiteral("Schließen"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(OKBtn, 0, Qt::AlignRight);
}

void TPhoneFilePropertyDlg::SetInfo(const TPhoneFileInfo& info, const std::string& fileDate) {
    setWindowTitle(QStringLiteral("Eigenschaften von %1").arg(toQ(info.Title)));
    PhoneProviderFileName->setText(toQ(info.Title));
    FileDate->setText(toQ(fileDate));
    // The addresses are the file's text; only a mail or web address becomes a link.
    EMail->setText(toQ(info.EMail));
    // The label keeps showing the file's own wording; only the target is the completed address, or
    // an empty string when the check refuses it.
    EMail->SetUrl(TariffFileLink(toQ(info.EMail), true));
    WWW->setText(toQ(info.WWW));
    WWW->SetUrl(TariffFileLink(toQ(info.WWW), false));
    Hotline->setText(toQ(info.Hotline));
    Comment->setPlainText(toQ(info.Comment));
    Copyright->setText(toQ(info.Copyright));
}

// Text of spaces alone counts as blank. The placeholder becomes the real text of the field, so a
// later show finds the field filled and leaves it alone.
void TPhoneFilePropertyDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QString none = QStringLiteral("keine Angabe");
    // The search goes through all levels, which is needed because the line edits sit on the tab
    // page and not directly under the dialog.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->text().trimmed().isEmpty()) e->setText(none);
    // Named one by one because a search for QLabel children would also find the icon, whose text
    // is empty; setText would then replace its picture with the placeholder.
    for (QLabel* l : {FileDate, static_cast<QLabel*>(EMail), static_cast<QLabel*>(WWW)})
        if (l->text().trimmed().isEmpty()) l->setText(none);
    if (Comment->toPlainText().trimmed().isEmpty()) Comment->setPlainText(none);
}

void ShowPhoneFileProperties(const TPhoneFileInfo& info, const THelpToolsClass& helpers, IProcessLauncher* launcher,
                             QWidget* parent) {
    const TPhoneFileInfo copy = info;
    TPhoneFilePropertyDlg dialog(launcher, parent);
    // An empty date skips the swap and stays empty, so that the show event turns it into "keine
    // Angabe".
    dialog.SetInfo(copy, copy.FileDate.empty() ? std::string() : helpers.SwapDayMonth(copy.FileDate));
    ExecModal(dialog);
}

} // namespace kalmora
