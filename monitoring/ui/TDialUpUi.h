#pragma once
// The Qt windows of the dial-up entries: the input box, the device choice and (once it exists)
// the dial dialog.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "monitoring/DialUpUi.h"

namespace kalmora {

class TIniEntries;

class TDialUpUi : public IDialUpUi {
public:
    // `owner`: the main window; `saveDevice` stores the remembered device of `ini` at once.
    TDialUpUi(QWidget* owner, TIniEntries& ini, std::function<void()> saveDevice);

    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<DialUpDeviceChoice> SelectDialUpDevice(const std::vector<std::string>& devices) override;
    // The dial dialog comes with the dial-up commands; until then nothing opens.
    void ShowDialDialog(const std::vector<std::string>& entries, int index, bool automatic) override;

private:
    QPointer<QWidget> owner_;
    TIniEntries& ini_;
    std::function<void()> saveDevice_;
};

} // namespace kalmora
