/*
 * Moves the mail settings and accounts between the caller and the registry object, fetching the
 * pass phrase anew for every Load and Save.
 */
#include "netservices/MailSettings.h"

#include "settings/MailCipher.h"
#include "settings/SettingsSections.h"

namespace kalmora {

void HiveMailSettings::Load(TPOP3Check& check, TPOP3Accounts& accounts) {
    const std::string phrase = MailPassPhrase();
    // The callback holds the phrase by reference, so it may be used only while this call runs,
    // never stored for later.
    settings::LoadPOP3Accounts(registry_, check, accounts,
                               [&phrase](const std::string& stored) { return DecryptString(stored, phrase); });
}

void HiveMailSettings::RememberTls(const std::string& server) { settings::RememberPOP3Tls(registry_, server); }

bool HiveMailSettings::Save(const TPOP3Check& check, const TPOP3Accounts& accounts) {
    const std::string phrase = MailPassPhrase();
    return settings::SavePOP3Accounts(registry_, check, accounts,
                                      [&phrase](const std::string& password) { return EncryptString(password, phrase); });
}

} // namespace kalmora
