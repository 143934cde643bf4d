#pragma once
// The Qt windows of the dial-up entries: the input box, the device choice and (once it exists)
// the dial dialog.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "monitoring/DialUpUi.h"

namespace kalmora {

class TIniEntries;
class TRAS;

class TDialUpUi : public IDialUpUi {
public:
    // `owner`: the main window; `saveDevice` stores the remembered device of `ini` at once.
    TDialUpUi(QWidget* owner, TIniEntries& ini, std::function<void()> saveDevice);

    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<DialUpDeviceChoice> SelectDialUpDevice(const std::vector<std::string>& devices) override;
    // The dial dialog over the dial-up entries bound with BindRAS; nothing opens before. While
    // one is open, it is brought to the front instead.
    void ShowDialDialog(const std::vector<std::string>& entries, int index, bool automatic) override;
    void BindRAS(TRAS* ras) { ras_ = ras; }

private:
    QPointer<QWidget> owner_;
    TIniEntries& ini_;
    std::function<void()> saveDevice_;
    TRAS* ras_ = nullptr;
};

} // namespace kalmora
