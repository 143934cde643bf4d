#pragma once
// The product's homepage and support addresses. A reseller file "reseller.dat" in the program
// folder (INI, section "Config": "Homepage", "EMailAddress", "ResellerName") replaces both while
// it names a reseller; otherwise the one-line files "homepage.dat" and "email.dat" beside the
// program may replace the built-in addresses. All three files are optional and read-only: any
// failure to read them keeps the built-in values. Their contents are data from outside, so an
// address taken from them is opened only as a web address (OpenURL with `webOnly`).
//
// The desktop's browser has no tool-bar buttons that a program could register: AddIEButton
// answers no identifier (its callers then say "Konnte Schaltfläche nicht einfügen!").

#include <filesystem>
#include <string>

namespace kalmora {

class IProcessLauncher;

inline constexpr const char* kBuiltInHomepage = "https://www.kalmora.de";
inline constexpr const char* kBuiltInSupportEMail = "support@kalmora.de";

struct ResellerInfo {
    std::string Homepage = kBuiltInHomepage;
    std::string EMailAddress = kBuiltInSupportEMail;
    std::string ResellerName; // empty: no reseller

    bool Set() const { return !ResellerName.empty(); }
};

// "reseller.dat" of `programDir`; the defaults when it is missing or unreadable.
ResellerInfo ReadResellerFile(const std::filesystem::path& programDir);

// The addresses of one program folder; the reseller file is read once, when the object is made.
class TProductAddresses {
public:
    explicit TProductAddresses(std::filesystem::path programDir);

    // The homepage: the reseller's (unchanged) unless `ignoreReseller`; else the built-in one or
    // the first line of "homepage.dat" when that is not empty, one trailing "/" removed unless
    // `keepTrailingSlash`.
    std::string GetHomepageURL(bool ignoreReseller = false, bool keepTrailingSlash = false) const;
    // The reseller's address when a reseller is set; else the built-in one or the first line of
    // "email.dat" when that is not empty.
    std::string GetSupportEMail() const;
    const ResellerInfo& Reseller() const { return reseller_; }

private:
    std::filesystem::path programDir_;
    ResellerInfo reseller_;
};

// Opens an address or file with the desktop's default application; an empty text does nothing.
// With `webOnly` (addresses from data files) only http and https addresses are opened, a bare
// host counting as http. False when nothing was handed to the desktop; `failed` (may be empty)
// runs later when the desktop could not open it.
bool OpenURL(IProcessLauncher& launcher, const std::string& address, bool webOnly = true,
             std::function<void()> failed = {});

// The browser's tool-bar buttons: none on this desktop.
std::string AddIEButton(bool visible, int kind, const std::string& buttonText, const std::string& target,
                        const std::string& iconFile, const std::string& hotIconFile);
bool IsIEButtonInstalled(const std::string& buttonText);
bool RemoveIEButton(const std::string& buttonText);

} // namespace kalmora
