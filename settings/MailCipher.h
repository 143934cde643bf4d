#pragma once
// The cipher of the stored mailbox passwords (value "POP3PASSWORD" of each mail account).
//
// Key: 32 bytes, all 0xFF, with the SHA-1 digest of the pass phrase (Windows-1252 bytes, no
// terminator) over bytes 0..19. Cipher: Blowfish with that 256-bit key, blocks big-endian.
// Initial vector: the encryption of eight 0xFF bytes.
// Chaining: cipher-block chaining over the whole 8-byte blocks; a short tail of k bytes is
// XORed with the first k bytes of the encryption of the last output block (the initial vector
// when there was none), so the output is as long as the input.
// Stored value: the check block (the key buffer enciphered as one chain from the initial
// vector, 32 bytes) followed by the enciphered password, as binary bytes. An empty password is
// an empty value. A value that does not start with the check block of the pass phrase (another
// pass phrase, damage, a foreign value) deciphers to an empty password without a message.
//
// The pass phrase is a setting of the installation, kept in the file "mail-passphrase" beside
// the registry hive (mode 0600), not among the settings it protects; its default is
// kDefaultMailPassPhrase.
//
// Deciphered passwords are never logged or shown by this code; buffers are wiped after use.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct blowfish_ctx;

namespace kalmora {

inline constexpr const char* kDefaultMailPassPhrase =
    "Pz8&vRk3*Lq5!Tm9@Wd2#Yh6^Cx4$Nb7%Fj1(Gt0)Se5-Ua3+Io8=Ke6;Mr2:Vl9";
inline constexpr const char* kMailPassPhraseFile = "mail-passphrase";

// The stored value of a password (UTF-8 text, enciphered as Windows-1252 bytes).
std::string EncryptString(const std::string& password, const std::string& passPhrase);
// The password of a stored value; empty when it does not belong to the pass phrase.
std::string DecryptString(const std::string& stored, const std::string& passPhrase);
// Appends the check block and the enciphered bytes to `target`. False (nothing appended) only
// when the key cannot be used (a weak Blowfish key).
bool EncryptStream(std::string_view source, std::string& target, const std::string& passPhrase);
// False when the check block does not match; otherwise deciphers the bytes after it in place.
bool DecryptStream(std::string& stream, const std::string& passPhrase);

// The pass phrase setting: the file's text (UTF-8, one line), or the default when it is missing.
std::string MailPassPhrase();
// Stores the pass phrase setting (an empty text restores the default); false on failure.
bool SetMailPassPhrase(const std::string& passPhrase);

namespace mailcipher {

using Sha1Digest = std::array<std::uint8_t, 20>;
Sha1Digest Sha1(std::string_view bytes);

// Blowfish on 8-byte blocks, big-endian halves as published.
class Blowfish {
public:
    Blowfish();
    ~Blowfish(); // wipes the key schedule
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;
    // 8..56 key bytes; false for another length or a weak key (the object is then unusable).
    bool setKey(std::string_view key);
    void encryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;
    void decryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

private:
    blowfish_ctx* ctx_;
    bool ready_ = false;
};

} // namespace mailcipher
} // namespace kalmora
