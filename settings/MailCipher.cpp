/*
 * Turns mailbox passwords into stored bytes and back, and keeps the pass phrase in a file of its
 * own. Each stream call builds a KeyedCipher, whose constructor derives key, initial vector and
 * check block from the pass phrase; its ok flag has to be tested before the object is used.
 * EncryptStream puts the check block ahead of the body, and DecryptStream compares it before it
 * changes a byte. The string functions add the conversion between UTF-8 and Windows-1252 around
 * this.
 */
#include "settings/MailCipher.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstring>
#include <string.h> // explicit_bzero

#include "platform/Cp1252.h"
#include "platform/Paths.h"

namespace kalmora {

namespace mailcipher {

Sha1Digest Sha1(std::string_view bytes) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha1Digest d{};
    sha1_digest(&ctx, d.size(), d.data());
    return d;
}

Blowfish::Blowfish() : ctx_(new blowfish_ctx{}) {}

Blowfish::~Blowfish() {
    explicit_bzero(ctx_, sizeof *ctx_);
    delete ctx_;
}

bool Blowfish::setKey(std::string_view key) {
    // Cleared first, so a refused key also disables a key set earlier, and the block functions
    // then do nothing.
    ready_ = false;
    if (key.size() < BLOWFISH_MIN_KEY_SIZE || key.size() > BLOWFISH_MAX_KEY_SIZE) return false;
    // A weak key (repeated S-box entries) is refused rather than used.
    ready_ = blowfish_set_key(ctx_, key.size(), reinterpret_cast<const std::uint8_t*>(key.data())) == 1;
    if (!ready_) explicit_bzero(ctx_, sizeof *ctx_);
    return ready_;
}

void Blowfish::encryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    // Without a usable key, out keeps whatever it held.
    if (ready_) blowfish_encrypt(ctx_, BLOWFISH_BLOCK_SIZE, out, in);
}

void Blowfish::decryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    if (ready_) blowfish_decrypt(ctx_, BLOWFISH_BLOCK_SIZE, out, in);
}

} // namespace mailcipher

namespace {

using mailcipher::Blowfish;
using Block = std::array<std::uint8_t, 8>;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kCheckSize = 32;

std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// The cipher under the key of a pass phrase, with its initial vector and check block.
struct KeyedCipher {
    Blowfish bf;
    Block iv{};
    std::string check;
    bool ok = false;

    explicit KeyedCipher(const std::string& passPhrase) {
        // The digest covers 20 of the 32 bytes, so the last 12 stay 0xFF.
        std::string key(kKeySize, '\xFF');
        std::string phrase = cp1252::fromUtf8(passPhrase);
        auto digest = mailcipher::Sha1(phrase);
        std::memcpy(key.data(), digest.data(), digest.size());
        explicit_bzero(phrase.data(), phrase.size());
        explicit_bzero(digest.data(), digest.size());
        ok = bf.setKey(key);
        if (ok) {
            Block ff;
            ff.fill(0xFF);
            bf.encryptBlock(ff.data(), iv.data());
            check = key;
            // Needs iv, which the line before the copy has filled. The 32 bytes make four whole
            // blocks, so no tail arises here.
            encipher(check);
        }
        explicit_bzero(key.data(), key.size());
    }
    ~KeyedCipher() {
        explicit_bzero(iv.data(), iv.size());
        explicit_bzero(check.data(), check.size());
    }

    // One chain from the initial vector over buf, in place.
    void encipher(std::string& buf) const {
        Block v = iv;
        std::size_t n = buf.size(), i = 0;
        // With 19 bytes, i takes 0 and 8 and stops at 16; tail then handles the last 3 bytes.
        for (; i + 8 <= n; i += 8) {
            std::uint8_t* p = bytes(buf) + i;
            for (int j = 0; j < 8; ++j) p[j] ^= v[j];
            bf.encryptBlock(p, p);
            std::memcpy(v.data(), p, 8);
        }
        tail(buf, i, v);
    }
    void decipher(std::string& buf, std::size_t from) const {
        // The chain starts again from iv at `from`, because EncryptStream enciphers the check
        // block and the body as two separate chains.
        Block v = iv, c{};
        std::size_t n = buf.size(), i = from;
        for (; i + 8 <= n; i += 8) {
            std::uint8_t* p = bytes(buf) + i;
            // Decryption overwrites the block in place, but its enciphered form is the chain value
            // for the next one, so it is kept first.
            std::memcpy(c.data(), p, 8);
            bf.decryptBlock(p, p);
            for (int j = 0; j < 8; ++j) p[j] ^= v[j];
            v = c;
        }
        tail(buf, i, v);
    }
    // The last k < 8 bytes are XORed with the encryption of the last block (in both directions).
    void tail(std::string& buf, std::size_t i, const Block& v) const {
        if (i >= buf.size()) return;
        Block pad{};
        bf.encryptBlock(v.data(), pad.data());
        for (std::size_t j = 0; i + j < buf.size(); ++j) bytes(buf)[i + j] ^= pad[j];
        explicit_bzero(pad.data(), pad.size());
    }
};

} // namespace

bool EncryptStream(std::string_view source, std::string& target, const std::string& passPhrase) {
    KeyedCipher k(passPhrase);
    if (!k.ok) return false;
    std::string body(source);
    k.encipher(body);
    target += k.check;
    target += body;
    return true;
}

bool DecryptStream(std::string& stream, const std::string& passPhrase) {
    // Exactly 32 bytes pass: a check block with an empty body.
    if (stream.size() < kCheckSize) return false;
    KeyedCipher k(passPhrase);
    if (!k.ok || stream.compare(0, kCheckSize, k.check) != 0) return false;
    k.decipher(stream, kCheckSize);
    return true;
}

std::string EncryptString(const std::string& password, const std::string& passPhrase) {
    if (password.empty()) return {};
    std::string plain = cp1252::fromUtf8(password);
    std::string out;
    EncryptStream(plain, out, passPhrase);
    explicit_bzero(plain.data(), plain.size());
    return out;
}

std::string DecryptString(const std::string& stored, const std::string& passPhrase) {
    std::string buf = stored;
    std::string password;
    if (DecryptStream(buf, passPhrase)) password = cp1252::toUtf8(std::string_view(buf).substr(kCheckSize));
    explicit_bzero(buf.data(), buf.size());
    return password;
}

std::string MailPassPhrase() {
    // A missing file and one holding only line ends both give the default.
    auto text = paths::readFile(paths::configDir() / kMailPassPhraseFile);
    if (!text) return kDefaultMailPassPhrase;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (text->empty()) return kDefaultMailPassPhrase;
    return *text;
}

bool SetMailPassPhrase(const std::string& passPhrase) {
    std::string phrase = passPhrase.empty() ? std::string(kDefaultMailPassPhrase) : passPhrase;
    // The file holds one line and MailPassPhrase strips line ends at its end, so a phrase
    // containing them would not come back unchanged.
    if (phrase.find_first_of("\r\n") != std::string::npos) return false;
    return paths::writeFileAtomic(paths::configDir() / kMailPassPhraseFile, phrase + "\n", 0600);
}

} // namespace kalmora
