/*
 * Works out the homepage and support addresses and hands addresses to the desktop. The reseller
 * data is read once, in the constructor, and takes precedence; "homepage.dat" and "email.dat" are
 * read again at each call that gets as far as them. OpenURL does not know where an address came
 * from, so the caller chooses through webOnly how strictly it is checked.
 */
#include "shell/main/Homepage.h"

#include <QString>
#include <QUrl>

#include "components/Labels.h"
#include "platform/InFile.h"
#include "platform/IniDocument.h"
#include "platform/Paths.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

// A value as a 2048-byte buffer holds it.
constexpr std::size_t kValueBytes = 2047;
// Nobody writes a longer address; a huge file is not read whole.
constexpr std::size_t kLineBytes = 4096;

// One byte of the 2048 is left for the terminating zero: a value of 3000 bytes keeps its first
// 2047.
std::string cut(std::string s) {
    if (s.size() > kValueBytes) s.resize(kValueBytes);
    return s;
}

// Text of nothing but blanks becomes empty, which the callers take as no address given.
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The first line of a file of the program folder; empty when there is none.
std::string firstLine(const std::filesystem::path& programDir, const char* name) {
    InFile in(paths::resolveNoCase(programDir, name));
    if (!in) return {};
    std::string line(kLineBytes, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    // The buffer starts as 4096 zero bytes; for a file of 30 bytes this cuts it to 30, so that no
    // filler stays in the address.
    line.resize(static_cast<std::size_t>(in.gcount()));
    if (const auto end = line.find_first_of("\r\n"); end != std::string::npos) line.resize(end);
    return trimmed(line);
}

} // namespace

ResellerInfo ReadResellerFile(const std::filesystem::path& programDir) {
    ResellerInfo info;
    const auto doc = IniDocument::load(paths::resolveNoCase(programDir, "reseller.dat"));
    if (!doc) return info;
    if (auto v = doc->value("Config", "Homepage")) info.Homepage = cut(*v);
    if (auto v = doc->value("Config", "EMailAddress")) info.EMailAddress = cut(*v);
    // The name decides whether the other two values count: a file with a homepage but no
    // "ResellerName" leaves Set() false, and GetHomepageURL passes over that homepage.
    if (auto v = doc->value("Config", "ResellerName")) info.ResellerName = cut(*v);
    return info;
}

// The parameter has been moved from by the time the file is read, so the member is passed instead.
// This relies on programDir_ being declared before reseller_ in the class.
TProductAddresses::TProductAddresses(std::filesystem::path programDir)
    : programDir_(std::move(programDir)), reseller_(ReadResellerFile(programDir_)) {}

std::string TProductAddresses::GetHomepageURL(bool ignoreReseller, bool keepTrailingSlash) const {
    if (reseller_.Set() && !ignoreReseller) return reseller_.Homepage;
    std::string url = kBuiltInHomepage;
    if (std::string line = firstLine(programDir_, "homepage.dat"); !line.empty()) url = std::move(line);
    if (!keepTrailingSlash && !url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string TProductAddresses::GetSupportEMail() const {
    if (reseller_.Set()) return reseller_.EMailAddress;
    std::string line = firstLine(programDir_, "email.dat");
    return line.empty() ? std::string(kBuiltInSupportEMail) : line;
}

bool OpenURL(IProcessLauncher& launcher, const std::string& address, bool webOnly, std::function<void()> failed) {
    if (address.empty()) return false;
    // The text goes on unchanged here, so a file path works as well as an address.
    if (!webOnly) {
        launcher.openDocument(address, std::move(failed));
        return true;
    }
    // The link is completed before the check, so that a bare host has a scheme when it is tested.
    const QString url = CompleteLink(QString::fromStdString(address));
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // A "file:" address fails on its scheme and one without a host on the empty host. In these
    // cases `failed` is not called; the caller learns of it only from the result.
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    launcher.openDocument(url.toStdString(), std::move(failed));
    return true;
}

std::string AddIEButton(bool, int, const std::string&, const std::string&, const std::string&, const std::string&) {
    return {};
}

bool IsIEButtonInstalled(const std::string&) { return false; }

// There is never a button to take away, so removal counts as done.
bool RemoveIEButton(const std::string&) { return true; }

} // namespace kalmora
