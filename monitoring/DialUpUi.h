#pragma once
// The windows that the dial-up entries open; monitoring/ui gives the Qt ones, tests give fakes.

#include <optional>
#include <string>
#include <vector>

namespace kalmora {

struct DialUpDeviceChoice {
    std::string Device;
    std::string Prefix; // the outside-line prefix, empty when none is needed
};

class IDialUpUi {
public:
    virtual ~IDialUpUi() = default;
    // An input box; nullopt when cancelled.
    virtual std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                                 const std::string& initial) = 0;
    // The device choice "Verbindung herstellen"; nullopt when cancelled.
    virtual std::optional<DialUpDeviceChoice> SelectDialUpDevice(const std::vector<std::string>& devices) = 0;
    // The dial dialog on the entry at `index`; `automatic` dials at once.
    virtual void ShowDialDialog(const std::vector<std::string>& entries, int index, bool automatic) = 0;
};

} // namespace kalmora
