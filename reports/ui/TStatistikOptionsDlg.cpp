#include "reports/ui/TStatistikOptionsDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/TReCalculateDlg.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

// ---- number edit ----------------------------------------------------------------------------

TNumberEdit::TNumberEdit(int digits, int minimum, int maximum, int value, QWidget* parent)
    : QLineEdit(parent), min_(minimum), max_(maximum) {
    setMaxLength(digits);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(digits)), this));
    setAlignment(Qt::AlignRight);
    SetValue(value);
}

int TNumberEdit::Value() const { return std::clamp(text().trimmed().toInt(), min_, max_); }
void TNumberEdit::SetValue(int value) { setText(QString::number(value)); }

// ---- dialog ---------------------------------------------------------------------------------

namespace {
QLabel* label(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}
} // namespace

TStatistikOptionsDlg::TStatistikOptionsDlg(QWidget* parent, IMessages* messages)
    : QDialog(parent), messages_(messages) {
    setObjectName("TStatistikOptionsDlg");
    setWindowTitle(QStringLiteral("Statistik"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);

    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName("OKBtn");
    OKBtn->setProperty("helpContext", help::kOK);
    OKBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setProperty("helpContext", help::kCancel);
    CancelBtn->setAutoDefault(false);

    Notebook = new QStackedWidget;
    Notebook->setObjectName("Notebook");

    auto* datePage = new QWidget;
    datePage->setObjectName("DatePage");
    Label3 = label("Label3", QStringLiteral("Bitte geben Sie das auszuwertende Datum ein."), datePage);
    DateLabel = label("DateLabel", QStringLiteral("Datum"), datePage);
    DateEdit = new QLineEdit(datePage);
    DateEdit->setObjectName("DateEdit");
    const QString sep(DateSeparator());
    DateEdit->setInputMask(QStringLiteral("00") + sep + QStringLiteral("00") + sep + QStringLiteral("0000; "));
    DateEdit->setProperty("helpContext", help::kPromptDate);
    auto* dateGrid = new QGridLayout(datePage);
    dateGrid->addWidget(Label3, 0, 0, 1, 2);
    dateGrid->addWidget(DateLabel, 1, 0);
    dateGrid->addWidget(DateEdit, 1, 1);

    auto* monthPage = new QWidget;
    monthPage->setObjectName("MonthYearPage");
    Label2 = label("Label2", QStringLiteral("Bitte geben Sie den auszuwertenden Monat und Jahr ein."), monthPage);
    Label2->setWordWrap(true);
    MonthLabel = label("MonthLabel", QStringLiteral("Monat"), monthPage);
    YearLabelMonth = label("YearLabelMonth", QStringLiteral("Jahr"), monthPage);
    _MonthEdit = new TNumberEdit(2, 1, 12, 1, monthPage);
    _MonthEdit->setObjectName("_MonthEdit");
    _MonthEdit->setProperty("helpContext", help::kPromptMonth);
    _YearEditMonth = new TNumberEdit(4, 1980, 2100, 1980, monthPage);
    _YearEditMonth->setObjectName("_YearEditMonth");
    _YearEditMonth->setProperty("helpContext", help::kPromptMonthYear);
    auto* monthGrid = new QGridLayout(monthPage);
    monthGrid->addWidget(Label2, 0, 0, 1, 2);
    monthGrid->addWidget(MonthLabel, 1, 0);
    monthGrid->addWidget(_MonthEdit, 1, 1);
    monthGrid->addWidget(YearLabelMonth, 2, 0);
    monthGrid->addWidget(_YearEditMonth, 2, 1);

    auto* yearPage = new QWidget;
    yearPage->setObjectName("YearPage");
    Label1 = label("Label1", QStringLiteral("Bitte geben Sie das auszuwertende Jahr ein."), yearPage);
    YearLabelYear = label("YearLabelYear", QStringLiteral("Jahr"), yearPage);
    _YearEditYear = new TNumberEdit(4, 1980, 2100, 1980, yearPage);
    _YearEditYear->setObjectName("_YearEditYear");
    _YearEditYear->setProperty("helpContext", help::kPromptYear);
    auto* yearGrid = new QGridLayout(yearPage);
    yearGrid->addWidget(Label1, 0, 0, 1, 2);
    yearGrid->addWidget(YearLabelYear, 1, 0);
    yearGrid->addWidget(_YearEditYear, 1, 1);

    Notebook->addWidget(datePage);
    Notebook->addWidget(monthPage);
    Notebook->addWidget(yearPage);
    Notebook->setCurrentIndex(YearPage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);
    top->addLayout(buttons);

    for (QLineEdit* e : {DateEdit, static_cast<QLineEdit*>(_MonthEdit), static_cast<QLineEdit*>(_YearEditMonth),
                         static_cast<QLineEdit*>(_YearEditYear)})
        e->installEventFilter(this);
    connect(OKBtn, &QPushButton::clicked, this, &TStatistikOptionsDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(Aborted); });
}

void TStatistikOptionsDlg::SetPage(Page page) { Notebook->setCurrentIndex(page); }
TStatistikOptionsDlg::Page TStatistikOptionsDlg::CurrentPage() const {
    return static_cast<Page>(Notebook->currentIndex());
}

QChar TStatistikOptionsDlg::DateSeparator() { return QLatin1Char('.'); }

void TStatistikOptionsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    DateIsEmpty = true;
    QWidget* first = CurrentPage() == DatePage        ? static_cast<QWidget*>(DateEdit)
                     : CurrentPage() == MonthYearPage ? static_cast<QWidget*>(_MonthEdit)
                                                      : static_cast<QWidget*>(_YearEditYear);
    first->setFocus();
}

void TStatistikOptionsDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    done(Closed);
}

void TStatistikOptionsDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(Aborted);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TStatistikOptionsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild(); // Enter moves on to the next control
            return true;
        }
    }
    if (watched == DateEdit) {
        if (event->type() == QEvent::FocusIn) InputValid = false;
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // OK runs the check itself; a message box or another window taking the focus is no exit.
            const QWidget* next = QApplication::focusWidget();
            if (isVisible() && next != OKBtn && next != CancelBtn && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason)
                CheckDate();
        }
    }
    return QDialog::eventFilter(watched, event);
}

TStatistikOptionsDlg::DateCheck TStatistikOptionsDlg::CheckDateText(const QString& text, QChar separator,
                                                                    QString& normalized) {
    const QString empty = QStringLiteral("  ") + separator + QStringLiteral("  ") + separator + QStringLiteral("    ");
    if (text == empty) return DateCheck::Empty;
    // A whole number with leading blanks allowed; any other character fails.
    auto number = [](const QString& s, int& value) {
        int i = 0;
        while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
        if (i == s.size() || s.size() - i > 9) return false;
        value = 0;
        for (; i < s.size(); ++i) {
            if (!s[i].isDigit() || s[i].unicode() > '9') return false;
            value = value * 10 + (s[i].unicode() - '0');
        }
        return true;
    };
    const int firstSep = text.indexOf(separator);
    const int secondSep = firstSep < 0 ? -1 : text.indexOf(separator, firstSep + 1);
    int day = 0, month = 0, year = 0;
    if (firstSep < 0 || !number(text.left(firstSep), day)) return DateCheck::Invalid;
    if (!number(text.mid(firstSep + 1, 2), month)) return DateCheck::Invalid;
    if (secondSep < 0 || !number(text.mid(secondSep + 1), year)) return DateCheck::Invalid;
    if (year > 2100 || year < 1000 || month < 1 || month > 12 || day < 1) return DateCheck::Invalid;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return DateCheck::Invalid;
    normalized = QStringLiteral("%1%2%3%4%5")
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(separator)
                     .arg(month, 2, 10, QLatin1Char('0'))
                     .arg(separator)
                     .arg(year, 4, 10, QLatin1Char('0'));
    return DateCheck::Valid;
}

void TStatistikOptionsDlg::message(const std::string& text) {
    if (messages_)
        messages_->ProgMsgBox(text, "", mkFehler, mbOK);
    else
        ProgMsgBox(toQ(text), QString(), mkFehler, mbOK);
}

void TStatistikOptionsDlg::CheckDate() {
    DateIsEmpty = true;
    QString normalized;
    const DateCheck check = CheckDateText(DateEdit->displayText(), DateSeparator(), normalized);
    if (check == DateCheck::Empty) {
        InputValid = false;
        return;
    }
    DateIsEmpty = false;
    InputValid = check == DateCheck::Valid;
    if (InputValid) {
        DateEdit->setText(normalized);
        return;
    }
    message("Das Datum ist ungültig.");
    DateEdit->setFocus();
}

void TStatistikOptionsDlg::OKBtnClick() {
    if (CurrentPage() == DatePage)
        CheckDate();
    else
        InputValid = true;
    if (InputValid) {
        // Ends the modal loop as a close request does.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (DateIsEmpty) {
        message("Die Datumsangabe ist nicht korrekt.");
    }
}

// ---- callers --------------------------------------------------------------------------------

bool AskBillingMonth(QWidget* parent, const std::string& caption, const std::string& question, int monthHelp,
                     int yearHelp, int& month, int& year, bool office97Font) {
    TStatistikOptionsDlg dlg(parent);
    ApplyFormFont(&dlg, office97Font);
    dlg.setWindowTitle(toQ(caption));
    dlg.Label2->setText(toQ(question));
    dlg.SetPage(TStatistikOptionsDlg::MonthYearPage);
    dlg._MonthEdit->setProperty("helpContext", monthHelp);
    dlg._YearEditMonth->setProperty("helpContext", yearHelp);
    const LocalDateTime now = clock().now();
    dlg._MonthEdit->SetValue(now.month);
    dlg._YearEditMonth->SetValue(now.year);
    const int result = ExecModal(dlg);
    if (result == TStatistikOptionsDlg::Aborted || !dlg.InputValid) return false;
    month = dlg._MonthEdit->Value();
    year = dlg._YearEditMonth->Value();
    return true;
}

bool AskBillingYear(QWidget* parent, const std::string& caption, const std::string& question, int yearHelp, int& year,
                    bool office97Font) {
    TStatistikOptionsDlg dlg(parent);
    ApplyFormFont(&dlg, office97Font);
    dlg.setWindowTitle(toQ(caption));
    dlg.Label1->setText(toQ(question));
    dlg.SetPage(TStatistikOptionsDlg::YearPage);
    dlg._YearEditYear->setProperty("helpContext", yearHelp);
    dlg._YearEditYear->SetValue(clock().now().year);
    const int result = ExecModal(dlg);
    if (result == TStatistikOptionsDlg::Aborted || !dlg.InputValid) return false;
    year = dlg._YearEditYear->Value();
    return true;
}

std::optional<BillingMonth> PromptRecalculationMonth(QWidget* parent, bool office97Font) {
    return PromptBillingMonth(parent, "Neuberechnung", "Bitte geben Sie Abrechnungsmonat und -jahr ein.",
                              help::kRecalculationMonth, help::kRecalculationYear, office97Font);
}

void RunRecalculationCommand(TCalcFileIO& engine, ILeadTimes* leadTimes, QWidget* parent) {
    const std::optional<BillingMonth> chosen = PromptRecalculationMonth(parent, engine.Ini.OFFICE97FONT);
    if (!chosen) return;
    IShell* shell = engine.Services.shell;
    if (shell) {
        shell->SuspendMonitoring();
        shell->SetHousekeepingTimer(false);
    }
    TReCalculateDlg dlg(engine, leadTimes, parent);
    dlg.Month = chosen->Month;
    dlg.Year = chosen->Year;
    ExecModal(dlg);
    if (shell) {
        shell->ResumeMonitoring();
        if (!shell->IsMetering()) shell->SetHousekeepingTimer(true);
    }
}

} // namespace kalmora
