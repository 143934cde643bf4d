/*
 * Tests the mail password encryption from the bottom up: the SHA-1 and Blowfish primitives against
 * published vectors, then EncryptString and DecryptString, and last the storage of values and pass
 * phrase. A stored password is a 32-byte check block followed by as many bytes as the password
 * has, while an empty password is stored as nothing. DecryptString answers a wrong phrase or a
 * damaged check block with an empty string, so callers cannot tell that from an empty password.
 * The storage tests need a TempDirs object first, which gives them their own directories.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Paths.h"
#include "settings/MailCipher.h"
#include "settings/TTheRegIniFile.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

// The loop variable is unsigned because a signed char from 0x80 upwards would be shifted to a
// negative index into the digits.
std::string hex(std::string_view b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads two digits per byte and ignores an odd one at the end. The result may contain zero bytes,
// so it has to be handled by its length and not as a C string.
std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

// Stored values under the default pass phrase, computed with an independent Blowfish.
constexpr const char* kCheckHex = "15b032c3f6f6c88870d28a0ff44f9313b8ad976e5762e78a3dcee67f7f68e8b5";

} // namespace

TEST(MailCipher, PublishedSha1Vectors) {
    struct Case { std::string in; const char* digest; };
    // The third input has 56 bytes, which leaves no room for the padding and length in the first
    // 64-byte block and forces a second one. The million letters run through many blocks.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        auto d = mailcipher::Sha1(c.in);
        EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())), c.digest);
    }
}

TEST(MailCipher, PublishedBlowfishVectors) {
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        mailcipher::Blowfish bf;
        ASSERT_TRUE(bf.setKey(unhex(c.key)));
        // Both buffers get their 8 bytes up front, because the block functions write through raw
        // pointers and cannot enlarge a string.
        std::string in = unhex(c.plain), out(8, '\0'), back(8, '\0');
        bf.encryptBlock(reinterpret_cast<const std::uint8_t*>(in.data()), reinterpret_cast<std::uint8_t*>(out.data()));
        EXPECT_EQ(hex(out), c.cipher);
        bf.decryptBlock(reinterpret_cast<const std::uint8_t*>(out.data()), reinterpret_cast<std::uint8_t*>(back.data()));
        EXPECT_EQ(back, in);
    }
    mailcipher::Blowfish shortKey;
    EXPECT_FALSE(shortKey.setKey("1234567")); // too short for this cipher: refused, no crash
}

TEST(MailCipher, StoredFormMatchesTheKnownValues) {
    // One whole block and a tail of two bytes; a tail only.
    EXPECT_EQ(hex(EncryptString("Geheim!123", kDefaultMailPassPhrase)),
              std::string(kCheckHex) + "c5dc657955f6077e700a");
    // The check block is the same as for the longer password: it depends on the pass phrase and
    // not on the password.
    EXPECT_EQ(hex(EncryptString("abc", kDefaultMailPassPhrase)), std::string(kCheckHex) + "52772f");
    EXPECT_EQ(DecryptString(unhex(std::string(kCheckHex) + "52772f"), kDefaultMailPassPhrase), "abc");
}

TEST(MailCipher, RoundTripsOfEveryLength) {
    // The lengths lie around the 8-byte block: none, a tail only, exactly one block, a block with
    // a tail, and five blocks. A 9-byte password, for example, is stored in 41 bytes.
    for (std::size_t n : {0, 1, 7, 8, 9, 10, 40}) {
        std::string pw;
        for (std::size_t i = 0; i < n; ++i) pw += static_cast<char>('A' + i % 26);
        std::string stored = EncryptString(pw, kDefaultMailPassPhrase);
        EXPECT_EQ(stored.size(), n ? 32 + n : 0) << n;
        EXPECT_EQ(stored, EncryptString(pw, kDefaultMailPassPhrase)); // the same every time
        EXPECT_EQ(DecryptString(stored, kDefaultMailPassPhrase), pw) << n;
        // Left out for length 0, where the result is empty under any phrase and would prove
        // nothing.
        if (n) {
            EXPECT_EQ(DecryptString(stored, "another phrase"), "") << n;
        }
    }
    EXPECT_EQ(DecryptString("", kDefaultMailPassPhrase), "");
    // 31 bytes are one too few for the check block, so the value is refused for its length.
    EXPECT_EQ(DecryptString(std::string(31, 'x'), kDefaultMailPassPhrase), "");
    EXPECT_EQ(DecryptString(EncryptString("Kennwort für Ä", "ä-phrase"), "ä-phrase"), "Kennwort für Ä");
}

TEST(MailCipher, AnyChangedCheckByteGivesAnEmptyPassword) {
    std::string stored = EncryptString("secret-password", kDefaultMailPassPhrase);
    // Flips one bit in each of the 32 check bytes in turn; a comparison that skipped a byte would
    // let the password through.
    for (std::size_t i = 0; i < 32; ++i) {
        std::string bad = stored;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_EQ(DecryptString(bad, kDefaultMailPassPhrase), "") << i;
    }
}

TEST(MailCipher, ValueWithZeroBytesSurvivesTheRegistry) {
    test::TempDirs dirs;
    // Find a password whose stored form holds a zero byte after the check block.
    std::string pw, stored;
    // The search starts at 32 to leave out the check block. On the first pass stored is empty and
    // find gives npos, so the loop is entered. It stops with pw and stored still belonging
    // together.
    for (int i = 0; i < 100000 && stored.find('\0', 32) == std::string::npos; ++i) {
        pw = std::to_string(i) + "-password";
        stored = EncryptString(pw, kDefaultMailPassPhrase);
    }
    ASSERT_NE(stored.find('\0', 32), std::string::npos);
    TTheRegIniFile reg;
    reg.SetArea("Software\\Ostrel Software\\Kalmora\\POP3");
    reg.Section = "Account0";
    reg.WriteBinary("POP3PASSWORD", stored);
    // Reading must go on past the zero byte, or the password would come back shortened.
    // MailPassPhrase gives the default here, because no phrase has been set in these fresh
    // directories.
    EXPECT_EQ(DecryptString(reg.ReadString("POP3PASSWORD", ""), MailPassPhrase()), pw);
}

TEST(MailCipher, PassPhraseSettingLivesInAPrivateFile) {
    test::TempDirs dirs;
    EXPECT_EQ(MailPassPhrase(), kDefaultMailPassPhrase);
    std::string stored = EncryptString("pop-secret", MailPassPhrase());
    ASSERT_TRUE(SetMailPassPhrase("neue Passphrase"));
    struct stat st{};
    ASSERT_EQ(::stat((dirs.config / kMailPassPhraseFile).c_str(), &st), 0);
    // The mask strips the file type from st_mode. What remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(MailPassPhrase(), "neue Passphrase");
    // Changing the phrase does not convert stored values: a password encrypted under the old one
    // now reads as empty until the old phrase is back.
    EXPECT_EQ(DecryptString(stored, MailPassPhrase()), "");
    // An empty phrase restores the default, which makes the earlier value readable again.
    ASSERT_TRUE(SetMailPassPhrase(""));
    EXPECT_EQ(DecryptString(stored, MailPassPhrase()), "pop-secret");
    EXPECT_FALSE(SetMailPassPhrase("two\nlines"));
}
