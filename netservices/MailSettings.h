#pragma once
// Where the mail check's settings and accounts live. The program keeps them in the settings
// hive under "Software\Ostrel Software\Kalmora\POP3" (key "Settings", one key "Settings\<n>"
// per account) with every password enciphered (MailCipher); the TLS memory of an account is
// its value "POP3TLS".

#include <string>

#include "settings/TelTypes.h"

namespace kalmora {

class TTheRegIniFile;

class IMailSettings {
public:
    virtual ~IMailSettings() = default;
    virtual void Load(TPOP3Check& check, TPOP3Accounts& accounts) = 0;
    // The server offered TLS: every account on it logs on only with TLS from now on.
    virtual void RememberTls(const std::string& server) = 0;
};

class HiveMailSettings : public IMailSettings {
public:
    explicit HiveMailSettings(TTheRegIniFile& registry) : registry_(registry) {}
    void Load(TPOP3Check& check, TPOP3Accounts& accounts) override;
    void RememberTls(const std::string& server) override;
    // Replaces the stored settings and accounts.
    bool Save(const TPOP3Check& check, const TPOP3Accounts& accounts);

private:
    TTheRegIniFile& registry_;
};

} // namespace kalmora
