/*
 * Seals texts into printable values and opens them again, and supplies the key for doing so.
 * Encrypt trims the text, fills it with zero bytes to whole blocks, enciphers each block and
 * encodes the result as Base64; Decrypt runs the same path backwards and stops at the first zero
 * byte. Both raise the stored reason while the cipher is disabled. LoadProgramKey reads the key
 * from disk or creates its file, while Sha1Hex uses neither key nor cipher.
 */
#include "runtime/value_cipher.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "runtime/text_helpers.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// LoadProgramKey writes this into a key file it creates, and a default-constructed cipher starts
// with it; changed bytes would no longer open values sealed under the old ones.
const TCipherKey DefaultProgramKey = {0x51, 0x76, 0x33, 0x2E, 0x52, 0x7A, 0x64, 0x21,
                                      0x4C, 0x6D, 0x40, 0x32, 0x54, 0x70, 0x5E, 0x36};

const char* const ProgramKeyFileName = "Quorvane.key";

namespace {

const char* const Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63 for an alphabet character and -1 for the rest, "=" included, so the decoder can
// test the sign first and then tell padding from noise.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One block, with the key schedule built for it and wiped afterwards (the context is freed).
void AesBlock(const TCipherKey& key, const std::uint8_t in[16], std::uint8_t out[16], bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw Exception("Unable to create cipher");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        throw Exception("Unable to set cipher key");
    // Without padding, 16 bytes in give 16 bytes out at once. With it, deciphering would hold the
    // block back for a final call, and the check on written would throw.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, in, 16) != 1 || written != 16)
        throw Exception("Cipher failed");
}

} // namespace

void AesEncryptBlock(const TCipherKey& key, const std::uint8_t in[16], std::uint8_t out[16])
{
    AesBlock(key, in, out, true);
}

void AesDecryptBlock(const TCipherKey& key, const std::uint8_t in[16], std::uint8_t out[16])
{
    AesBlock(key, in, out, false);
}

std::string Base64EncodeBytes(const std::uint8_t* data, std::size_t count)
{
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        std::uint32_t group = std::uint32_t(data[i]) << 16;
        if (left > 1)
            group |= std::uint32_t(data[i + 1]) << 8;
        if (left > 2)
            group |= data[i + 2];
        out += Alphabet[(group >> 18) & 63];
        out += Alphabet[(group >> 12) & 63];
        // Missing bytes of the last group become "=" signs: the single byte 0xFF gives the values
        // 63 and 48, so "/w==".
        out += left > 1 ? Alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? Alphabet[group & 63] : '=';
    }
    return out;
}

std::vector<std::uint8_t> Base64DecodeText(const char* text, std::size_t length)
{
    std::vector<std::uint8_t> out;
    if (!text)
        return out;
    out.reserve(length / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int filled = 0;
    bool padded = false; // the first "=" has been seen
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int value = Base64Value(c);
        if (value >= 0) {
            bits = (bits << 6) | std::uint32_t(value);
            if (++filled == 4) {
                out.push_back(std::uint8_t(bits >> 16));
                out.push_back(std::uint8_t(bits >> 8));
                out.push_back(std::uint8_t(bits));
                bits = 0;
                filled = 0;
            }
            continue;
        }
        if (padded)
            break; // after the first "=", anything outside the alphabet ends the value
        if (c != '=')
            continue; // blanks, line breaks and other bytes are skipped
        // Alphabet characters after this sign still start a new group, so "QQ=QUJD" decodes to
        // "AABC".
        padded = true;
        // The first "=" closes its group: two characters give one byte, three give two.
        if (filled == 2) {
            // Two characters hold 12 bits, the low 4 of them filler: "QQ=" has the values 16 and
            // 16, bits is 1040, and 1040 >> 4 gives 65, the letter A. Three hold 18 bits with 2 of
            // filler.
            out.push_back(std::uint8_t(bits >> 4));
        } else if (filled == 3) {
            out.push_back(std::uint8_t(bits >> 10));
            out.push_back(std::uint8_t(bits >> 2));
        }
        bits = 0;
        filled = 0;
    }
    // An incomplete group at the end yields nothing.
    return out;
}

std::string Sha1Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1 || size != 20)
        throw Exception("Digest failed");
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(40);
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

TCipherKey LoadProgramKey(const std::string& dataFolder, bool* tightened)
{
    if (tightened)
        *tightened = false;
    // Folder and name are joined as they are, so dataFolder must end with "/".
    const std::string path = dataFolder + ProgramKeyFileName;
    struct stat st {};
    int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, st);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL lets just one of several starting programs create the file; the others get EEXIST
        // and open the winner's file below.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            const bool ok = ::write(fd, DefaultProgramKey.data(), DefaultProgramKey.size()) ==
                                ssize_t(DefaultProgramKey.size()) &&
                            ::fsync(fd) == 0;
            ::close(fd);
            // A half-written file is removed, since the next start would find it and reject it for
            // its length.
            if (!ok) {
                ::unlink(path.c_str());
                throw Exception("Unable to create Key File");
            }
            return DefaultProgramKey;
        }
        if (errno != EEXIST)
            throw Exception("Unable to create Key File");
        fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, st); // another copy made it meanwhile
    }
    if (fd < 0)
        throw Exception("Unable to read Key File");
    // Narrowing is best effort: when fchmod fails, the key is still read and tightened stays
    // false.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) == 0 && tightened)
        *tightened = true;
    TCipherKey key{};
    std::uint8_t extra = 0;
    const ssize_t got = ::read(fd, key.data(), key.size());
    // One more byte is asked for to detect a longer file: 15 bytes fail on got, 17 on more.
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (got != ssize_t(key.size()) || more != 0)
        throw Exception("Key File must hold 16 bytes");
    return key;
}

std::string TValueCipher::Encrypt(const std::string& text) const
{
    if (Disabled())
        throw Exception(disabledReason_);
    const std::string trimmed = TrimText(text);
    if (trimmed.empty())
        return "";
    // The text's bytes, then zero bytes up to whole blocks.
    std::vector<std::uint8_t> plain(trimmed.begin(), trimmed.end());
    // 17 bytes grow to (17 + 15) / 16 * 16 = 32, while 16 stay 16 and get no zero byte, which is
    // why Decrypt must also accept a text without one.
    plain.resize((plain.size() + 15) / 16 * 16, 0);
    std::vector<std::uint8_t> sealed(plain.size());
    for (std::size_t i = 0; i < plain.size(); i += 16)
        AesEncryptBlock(key_, plain.data() + i, sealed.data() + i);
    return Base64EncodeBytes(sealed.data(), sealed.size());
}

std::string TValueCipher::Decrypt(const std::string& value) const
{
    if (Disabled())
        throw Exception(disabledReason_);
    if (value.empty())
        return "";
    std::vector<std::uint8_t> sealed = Base64DecodeText(value.data(), value.size());
    if (sealed.empty())
        return "";
    // Base64 text cut short can decode to a partial block; filling it with zeros keeps the loop
    // from reading past the end.
    sealed.resize((sealed.size() + 15) / 16 * 16, 0);
    std::string plain(sealed.size(), '\0');
    for (std::size_t i = 0; i < sealed.size(); i += 16)
        AesDecryptBlock(key_, sealed.data() + i, reinterpret_cast<std::uint8_t*>(plain.data()) + i);
    const std::size_t zero = plain.find('\0');
    if (zero != std::string::npos)
        plain.resize(zero);
    return plain;
}
