#pragma once
// Two small read-only windows about the tariff files: the holiday list of the current structure
// ("Feiertage 2025") and the properties of one compiled tariff file.

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

#include "dialogs/TariffDialogContext.h"
#include "engine/TariffRecords.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kalmora {

class THTTPLabel;
class THelpToolsClass;

class TShowHolidaysDlg : public QDialog {
public:
    explicit TShowHolidaysDlg(QWidget* parent = nullptr);
    // Caption "Feiertage " and the four-digit year; the lines of the list.
    void SetYear(int year);
    void SetLines(const std::vector<std::string>& lines);

    QListWidget* HLB;
    QPushButton* CloseBtn;
};

// The holiday list of the current structure in the clock's year, the housekeeping timer paused.
void ShowHolidays(const TariffDialogContext& ctx, QWidget* parent = nullptr);

// The address a link label of a tariff file opens: mail addresses as "mailto:" (a bare address
// completed), web addresses as http or https (a bare host completed); anything else is no link.
QString TariffFileLink(const QString& text, bool mail);

class TPhoneFilePropertyDlg : public QDialog {
public:
    TPhoneFilePropertyDlg(IProcessLauncher* launcher, QWidget* parent = nullptr);
    // Caption "Eigenschaften von <title>" and the fields; the file date comes already swapped.
    void SetInfo(const TPhoneFileInfo& info, const std::string& fileDate);

    QLineEdit* PhoneProviderFileName;
    QLabel* FileDate;
    THTTPLabel* EMail;
    THTTPLabel* WWW;
    QLineEdit* Hotline;
    QPlainTextEdit* Comment;
    QLineEdit* Copyright;
    QPushButton* OKBtn;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the properties of a tariff file (the file date with day and month swapped back).
void ShowPhoneFileProperties(const TPhoneFileInfo& info, const THelpToolsClass& helpers, IProcessLauncher* launcher,
                             QWidget* parent = nullptr);

} // namespace kalmora
