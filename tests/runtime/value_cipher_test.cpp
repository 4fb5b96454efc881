/*
 * Exercises the value cipher from the bottom up: one AES block, the hash and Base64 helpers, whole
 * protected values, the key file, and at last the same work through a TUtility hub. The key-file
 * tests make their own temporary folder, because LoadProgramKey and the hub both look there for
 * Quorvane.key. Hub results are compared with those of a separate TValueCipher built on the same
 * key, which shows which key the hub used and not merely that a round trip works.
 */
#include "runtime/value_cipher.h"
#include "platform/exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>

namespace {

// The high half of a byte comes first, so 0x69 gives "69". Digits are lowercase, unlike those
// Sha1Hex returns.
std::string Hex(const std::uint8_t* p, std::size_t n)
{
    static const char* const digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

} // namespace

TEST(ValueCipher, AesBlockKnownAnswer)
{
    // The published AES-128 example vector.
    TCipherKey key;
    std::uint8_t plain[16], sealed[16], back[16];
    for (int i = 0; i < 16; ++i) {
        // The key bytes run 00 to 0f and the plain bytes 00, 11, 22 up to ff. The largest product
        // is 15 * 17 = 255, so the cast loses nothing.
        key[i] = std::uint8_t(i);
        plain[i] = std::uint8_t(i * 0x11);
    }
    AesEncryptBlock(key, plain, sealed);
    EXPECT_EQ(Hex(sealed, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    AesDecryptBlock(key, sealed, back);
    EXPECT_EQ(Hex(back, 16), Hex(plain, 16));
}

TEST(ValueCipher, Sha1KnownAnswers)
{
    EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // The text is hashed as given, without folding its case.
    EXPECT_NE(Sha1Hex("ABC"), Sha1Hex("abc"));
}

TEST(ValueCipher, Base64Encoding)
{
    const std::uint8_t bytes[] = {'M', 'a', 'n'};
    // Each case encodes a prefix of the same three bytes, covering an empty input and the three
    // possible fillings of a last group.
    struct Case {
        std::size_t count;
        const char* text;
    } cases[] = {{0, ""}, {1, "TQ=="}, {2, "TWE="}, {3, "TWFu"}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64EncodeBytes(bytes, c.count), c.text) << c.count;
}

TEST(ValueCipher, Base64DecoderRules)
{
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"TWFu", "Man"},
        {"TW Fu\r\n", "Man"},     // blanks and line breaks are skipped
        {"TQ==", "M"},            // two characters before "=" give one byte
        {"TWE=", "Ma"},           // three give two
        {"TWFuTQ", "Man"},        // an unpadded incomplete last group is dropped
        {"TWFu\x80\xff", "Man"},  // bytes above 127 are skipped
        {"TQ=TWFu", "MMan"},      // alphabet characters after a single "=" go on decoding
        {"TQ==TWFu", "M"},        // a second "=" ends the value
        {"=TWFu", "Man"},         // "=" before any character of a group yields nothing
        {"   ", ""},
    };
    for (const auto& c : cases) {
        // strlen is enough here because no case contains a zero byte; the length passed is what
        // bounds the decoder.
        auto out = Base64DecodeText(c.text, std::strlen(c.text));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
}

TEST(ValueCipher, ProtectedValues)
{
    TValueCipher cipher;
    EXPECT_EQ(cipher.Encrypt(""), "");
    EXPECT_EQ(cipher.Encrypt("  \t "), "");
    EXPECT_EQ(cipher.Decrypt(""), "");
    EXPECT_EQ(cipher.Decrypt("    "), "");

    const std::string abc = cipher.Encrypt("abc");
    // "abc" fills one 16-byte block. Sixteen bytes make six Base64 groups, 24 characters, and the
    // last group holds a single byte, hence the "==".
    EXPECT_EQ(abc.size(), 24u);
    EXPECT_EQ(abc.substr(22), "==");
    // This also needs the same key and text to give the same sealed text each time; the hub tests
    // below compare sealed texts on that basis.
    EXPECT_EQ(cipher.Encrypt(" abc "), abc); // trimmed before enciphering
    EXPECT_EQ(cipher.Decrypt(abc), "abc");

    const std::string sixteen = "0123456789abcdef";
    // A text of exactly 16 bytes stays one block. An extra padding block would make 32 bytes and
    // 44 characters.
    EXPECT_EQ(cipher.Encrypt(sixteen).size(), 24u);
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(sixteen)), sixteen);

    const std::string seventeen = sixteen + "g";
    const std::string sealed17 = cipher.Encrypt(seventeen);
    // The 17th byte opens a second block: 32 bytes make eleven groups, 44 characters, and the last
    // group holds two bytes, so one "=" ends the text.
    EXPECT_EQ(sealed17.size(), 44u);
    EXPECT_EQ(sealed17.back(), '=');
    EXPECT_EQ(cipher.Decrypt(sealed17), seventeen);

    // Blanks and line breaks inside a stored value do not matter.
    std::string spaced = sealed17.substr(0, 10) + " \r\n" + sealed17.substr(10);
    EXPECT_EQ(cipher.Decrypt(spaced), seventeen);

    // Plain text typed into a file deciphers to something without an error: a length that is not
    // a multiple of 16 is padded, never rejected.
    EXPECT_NO_THROW(cipher.Decrypt("secret"));
    // "secret" gives only 3 bytes, as its last two characters are an unpadded incomplete group.
    // Both inputs are therefore shorter than one block.
    EXPECT_NO_THROW(cipher.Decrypt("QUJDREVGR0g=")); // 8 bytes

    // 8-bit text keeps its bytes.
    const std::string latin = "p\xe4ss\xdf";
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(latin)), latin);

    // Another key cannot read it.
    TCipherKey other = DefaultProgramKey;
    // A single changed bit in a copy of the key is enough to make the result differ.
    other[0] ^= 1;
    EXPECT_NE(TValueCipher(other).Decrypt(abc), "abc");
}

TEST(ValueCipher, DecoderSurvivesRandomInput)
{
    // Random bytes, lengths and "=" placements must never read or write out of bounds
    // (the test runs under AddressSanitizer).
    std::mt19937 rng(12345);
    // The generator's fixed seed repeats the same 20000 inputs on each run, so a failure can be
    // reproduced.
    TValueCipher cipher;
    const std::string pool = "ABCxyz019+/= \r\n\x80\xff=";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 69. About a quarter of the characters may be any byte, zero
        // included, so the size is passed on instead of being measured with strlen.
        std::string text(rng() % 70, '\0');
        for (auto& c : text)
            c = (rng() % 4 == 0) ? char(rng() % 256) : pool[rng() % pool.size()];
        auto bytes = Base64DecodeText(text.data(), text.size());
        // Four characters yield at most three bytes, so output longer than the input would mean
        // the decoder lost count.
        ASSERT_LE(bytes.size(), text.size());
        (void)cipher.Decrypt(text);
    }
}

TEST(ValueCipher, KeyFileIsCreatedOwnerOnlyAndRead)
{
    qvtest::TempDir dir;
    // With no key file in the folder, loading returns the default key and also writes it out,
    // which the stat below depends on.
    EXPECT_EQ(LoadProgramKey(dir.Path()), DefaultProgramKey);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("Quorvane.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 16);

    TCipherKey own{};
    own.fill(7);
    qvtest::WriteFile(dir.File("Quorvane.key"), std::string(own.begin(), own.end()));
    EXPECT_EQ(LoadProgramKey(dir.Path()), own);

    qvtest::WriteFile(dir.File("Quorvane.key"), "short");
    // Five bytes are no key. Loading throws instead of falling back to the default, which would
    // seal values under a key the user did not pick.
    EXPECT_THROW(LoadProgramKey(dir.Path()), Exception);
}

TEST(ValueCipher, KeyFileOthersCouldReadIsNarrowedToItsOwner)
{
    struct Case
    {
        mode_t mode;
        bool tightened;
    };
    // Access by the group or by others, for reading or more, must be removed. 0600 and 0400
    // already shut both out and must not be reported as tightened.
    const Case cases[] = {{0644, true}, {0604, true}, {0660, true}, {0666, true}, {0600, false}, {0400, false}};
    TCipherKey own{};
    own.fill(9);
    for (const Case& c : cases) {
        // The trace shows the mode in decimal: 0644 appears as 420.
        SCOPED_TRACE(c.mode);
        qvtest::TempDir dir;
        qvtest::WriteFile(dir.File("Quorvane.key"), std::string(own.begin(), own.end()));
        ASSERT_EQ(::chmod(dir.File("Quorvane.key").c_str(), c.mode), 0);
        // Starts as the opposite of the expected answer, so the check fails if LoadProgramKey
        // leaves the flag unwritten.
        bool tightened = !c.tightened;
        EXPECT_EQ(LoadProgramKey(dir.Path(), &tightened), own);
        EXPECT_EQ(tightened, c.tightened);
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("Quorvane.key").c_str(), &st), 0);
        // Only the group and other bits are tested, because the owner's bits differ between the
        // cases.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

#include "hub_fixture.h"
#include "runtime/shared/log.h"

TEST(ValueCipher, HubUsesTheKeyFileOfItsDataFolder)
{
    hubtest::Folders folders;
    TCipherKey own{};
    own.fill(0x5A);
    qvtest::WriteFile(folders.data.File("Quorvane.key"), std::string(own.begin(), own.end()));

    TUtility hub;
    const std::string sealed = hub.EncryptString(" s3cret ");
    EXPECT_EQ(sealed, TValueCipher(own).Encrypt("s3cret"));
    EXPECT_EQ(hub.DecryptString(sealed), "s3cret");
    EXPECT_EQ(hub.HashString("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    std::string text;
    // A value no call here should produce, so reading 0 afterwards proves that the count was set
    // even for empty input.
    std::size_t written = 99;
    const std::uint8_t one = 'M';
    ASSERT_TRUE(hub.Base64EncodeBuffer(&one, 0, text, written));
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(hub.Base64EncodeBuffer(&one, 1, text, written));
    EXPECT_EQ(text, "TQ==");
    EXPECT_EQ(written, 4u);

    std::vector<std::uint8_t> bytes;
    std::size_t decoded = 0, size = 0;
    ASSERT_TRUE(hub.Base64DecodeBuffer("TW Fu", 5, bytes, decoded, size));
    // Five characters, one of them a blank, decode to three bytes, while size equals the length of
    // the text passed in.
    EXPECT_EQ(decoded, 3u);
    EXPECT_EQ(size, 5u);
}

TEST(ValueCipher, ADamagedKeyFileStopsSealingAndOpeningUntilMended)
{
    TCipherKey own{};
    own.fill(0x3C);
    // Sealed without a hub, so a valid value is at hand while the hub's key file is still damaged.
    const std::string sealedByUser = TValueCipher(own).Encrypt("s3cret");
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> damage;
    };
    // A key is exactly 16 bytes, so 5, 17 and 0 are all refused. The link leads to a file with the
    // right key, which shows that being a link is itself the reason for refusal.
    const Case cases[] = {
        {"too short", [](const std::string& key) { qvtest::WriteFile(key, "short"); }},
        {"too long", [](const std::string& key) { qvtest::WriteFile(key, std::string(17, 'k')); }},
        {"empty", [](const std::string& key) { qvtest::WriteFile(key, ""); }},
        {"a folder", [](const std::string& key) { ASSERT_EQ(::mkdir(key.c_str(), 0700), 0); }},
        {"a link", [&](const std::string& key) {
             qvtest::WriteFile(key + ".real", std::string(own.begin(), own.end()));
             ASSERT_EQ(::symlink((key + ".real").c_str(), key.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hubtest::Folders folders;
        const std::string key = folders.data.File("Quorvane.key");
        c.damage(key);
        // Declared before the hub, so it outlives the hub that keeps a pointer to it.
        hubtest::Reports reports;
        TUtility hub;
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;

        EXPECT_EQ(hub.EncryptString("new value"), "") << "nothing is sealed under a key the user did not choose";
        EXPECT_EQ(hub.DecryptString(sealedByUser), "");
        const auto items = reports.Items();
        // One report for each failed call, filed under the name of the method that was called.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].first, "TUtility::EncryptString");
        EXPECT_EQ(items[1].first, "TUtility::DecryptString");
        EXPECT_FALSE(items[0].second.empty());

        // Mended while the program runs: the user's key serves at once.
        std::filesystem::remove_all(key);
        // The old item has to be removed first: a folder cannot be written as a file, and writing
        // through the link would leave the link in place.
        qvtest::WriteFile(key, std::string(own.begin(), own.end()));
        EXPECT_EQ(hub.DecryptString(sealedByUser), "s3cret");
        EXPECT_EQ(hub.EncryptString("s3cret"), sealedByUser);
        // Still two: the calls that succeeded added no report.
        EXPECT_EQ(reports.Items().size(), 2u);
    }
}

TEST(ValueCipher, HubNarrowsAKeyFileOthersCouldReadAndLogsIt)
{
    hubtest::Folders folders;
    TCipherKey own{};
    own.fill(0x21);
    const std::string key = folders.data.File("Quorvane.key");
    qvtest::WriteFile(key, std::string(own.begin(), own.end()));
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    TUtility hub;
    EXPECT_EQ(hub.EncryptString("x"), TValueCipher(own).Encrypt("x"));
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Narrowing is no error: the value is sealed as usual, and the change is recorded in the hub's
    // log.
    const std::string log = qvtest::ReadFile(hub.Log->FileName());
    EXPECT_NE(log.find("Quorvane.key could be read by other users: access limited to its owner"), std::string::npos)
        << log;
}
