#pragma once
// What the two tariff tools share: the printout of their result list as lines of the text
// printer, and the progress bar of their runs.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "engine/TariffTools.h"
#include "reports/TextPrinter.h"
#include "settings/Services.h"

class QProgressBar;
class QTimer;
class QTreeWidget;
class QWidget;

namespace kalmora {

// Opens a printer for a text printout once the user set it up (and, for a portrait page,
// answered whether to print in landscape); null when the set-up was cancelled. The program's
// chooser is ChooseTextPrinter (reports/ui); tests hand in memory sinks.
using TextPrinterChooser = std::function<std::unique_ptr<reports::ITextSink>(QWidget* owner)>;

inline const char* const LandscapeQuestionText =
    "Es wird empfohlen den Ausdruck im Querformat durchzuführen. Möchten Sie im Querformat ausdrucken?";

struct CostListRow {
    QString Cost, Name;
};

// The title line (Times New Roman, 18 point, bold, grey), the header of the cost caption
// "Verbindungspreis" and `nameCaption`, and one line per row (Courier New, 8 point): the cost
// right-aligned to the widest cost (at least the caption and two), five blanks, the name.
// False when a line could not be printed.
bool PrintCostList(reports::ITextSink& sink, const QString& jobTitle, const QString& title, const QString& nameCaption,
                   const std::vector<CostListRow>& rows);

// A tool run's progress on its bar; the interface breathes when the run asks.
class ToolProgressBar final : public IProgress {
public:
    explicit ToolProgressBar(QProgressBar* bar) : bar_(bar) {}
    void setStepText(const std::string&) override {}
    void setPercent(int percent) override;
    void pump() override;

private:
    QProgressBar* bar_;
};

class TTarifManagerClass;

// The frame both tariff tools share: the tool with its own copy of the structures, the timer
// whose first tick loads them after the window is shown, the guard that refuses to close while
// busy (a close asked for meanwhile follows once allowed), the result list and its printout.
class TariffToolDialog : public QDialog {
public:
    TariffToolDialog(TTarifManagerClass& engine, TextPrinterChooser printer, QWidget* parent);

    QTimer* ShowTimer;
    TTariffTool& Tool() { return tool_; }
    // The first tick of ShowTimer.
    virtual void ShowTimerTimer() = 0;
    // Whether the window may close now.
    virtual bool FormCloseQuery() const = 0;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Runs on the first show, before the timer starts.
    virtual void FirstShow() {}
    void closeIfPending();
    IMessages& messages() const;
    void error(const std::string& text) const;
    // Report style, whole rows, read-only, no column click; the result list of the window.
    void SetUpResultList(QTreeWidget* list, const QStringList& captions, const std::vector<int>& widths);
    // The result list's columns as wide as their captions and rows need, at least their widths.
    void FitResultList();
    // Prints the first two columns of the list under the title.
    void PrintList(const QTreeWidget* list, const QString& jobTitle, const QString& title, const QString& nameCaption);

    TTarifManagerClass& toolEngine_;
    TextPrinterChooser printer_;
    TTariffTool tool_;
    bool closePending_ = false;

private:
    bool shown_ = false;
    QTreeWidget* resultList_ = nullptr;
    std::vector<int> resultWidths_;
};

} // namespace kalmora
