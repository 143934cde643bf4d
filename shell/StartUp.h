#pragma once
// The program's start: settings loaded from the hive, the shipped tariff sources compiled
// into the data folder on the first start, the chosen structures loaded. Until the main
// window exists, a status window shows what was loaded and where it lives.

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

namespace kalmora {

class TCalcFileIO;
class TIniEntries;
class TTheRegIniFile;
class QtMessages;

struct StartUpResult {
    bool configurationComplete = false;
    std::string dataFolder;
    std::vector<std::string> compiled; // tariff files compiled at this start
};

// Compiles every shipped tariff source that has no compiled file in the data folder yet and
// lists the compiled files in the settings. Returns the names of the files it compiled.
std::vector<std::string> CompileShippedTariffs(TCalcFileIO& engine, TIniEntries& ini);

class StatusWindow : public QMainWindow {
    Q_OBJECT
public:
    StatusWindow(TCalcFileIO& engine, const StartUpResult& start, QWidget* parent = nullptr);
};

} // namespace kalmora
