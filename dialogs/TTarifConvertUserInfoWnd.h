#pragma once
// "Vorbereitung der Tarifinformationen": the wait window shown while the stale tariff sources
// are compiled. Shown modally, it starts a 200 ms timer; the first tick compiles every listed
// source (the progress bar shows the share of sources started) and closes the window. While
// it compiles, a request to close the window is refused.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "engine/TTarifManagerClass.h"
#include "settings/Services.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace kalmora {

class TIniEntries;

class TTarifConvertUserInfoWnd : public QDialog, public IProgress {
    Q_OBJECT
public:
    // The window works with a reader of its own over the program and data folders.
    TTarifConvertUserInfoWnd(const std::filesystem::path& programDir, const std::filesystem::path& dataDir,
                             const CoreServices& services, QWidget* parent = nullptr);
    ~TTarifConvertUserInfoWnd() override;

    QLabel* InfoLabel;
    QProgressBar* ProgressBar;
    QTimer* ShowTimer;

    // Fills the list with the stale sources; true when there is none.
    bool CheckRateFiles();
    // The sources to compile (CheckRateFiles fills it; the engine may hand its own list).
    std::vector<std::string> Sources;
    bool Busy() const { return busy_; }

    // IProgress: the progress bar, and pending window messages run.
    void setStepText(const std::string&) override {}
    void setPercent(int percent) override;
    void pump() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Closing (also by Escape) is refused while the window compiles.
    void done(int result) override;

private:
    void compile();
    std::unique_ptr<TRateReaderClass> reader_;
    bool busy_ = false;
};

// The engine's wait window: a TTarifConvertUserInfoWnd per call, with the form font of the
// settings, over the sources the engine found.
class TariffConvertWindow : public IRateCompileWindow {
public:
    TariffConvertWindow(const TIniEntries& settings, const CoreServices& services) : ini_(settings), services_(services) {}
    void ShowModal(TRateReaderClass& reader, const std::vector<std::string>& sources) override;
    int ShowDelayMs = 200; // the window's ShowTimer

private:
    const TIniEntries& ini_;
    CoreServices services_;
};

} // namespace kalmora
