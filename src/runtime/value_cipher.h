// Protected values: the text, zero-padded to whole 16-byte blocks, enciphered block by block with
// AES-128 (ECB) under the program key and written as Base64. Also the SHA-1 digest text that
// swipe-card codes are compared with, and the Base64 codec with the decoder rules stored values
// rely on (blanks and line breaks skipped, an unpadded incomplete last group dropped).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TCipherKey = std::array<std::uint8_t, 16>;

// The key that a new installation gets. Protected values written on one machine read on another
// as long as both use the same key; users who want real protection set their own key file.
extern const TCipherKey DefaultProgramKey;

// Name of the key file in the data folder.
extern const char* const ProgramKeyFileName; // "Quorvane.key"

// Reads the 16-byte key file in the folder, creating it (mode 0600) with the default key when it
// is missing. A key file that others may read or write is narrowed to 0600 and tightened is set.
// Throws Exception when the file cannot be created or read or does not hold 16 bytes.
TCipherKey LoadProgramKey(const std::string& dataFolder, bool* tightened = nullptr);

// AES-128 on one 16-byte block. Throw Exception when the cipher library fails.
void AesEncryptBlock(const TCipherKey& key, const std::uint8_t in[16], std::uint8_t out[16]);
void AesDecryptBlock(const TCipherKey& key, const std::uint8_t in[16], std::uint8_t out[16]);

// Standard Base64 with "=" padding and no line breaks.
std::string Base64EncodeBytes(const std::uint8_t* data, std::size_t count);
// Decodes up to `length` characters (or the first zero byte) by the stored-value rules.
std::vector<std::uint8_t> Base64DecodeText(const char* text, std::size_t length);

// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
std::string Sha1Hex(const std::string& bytes);

class TValueCipher
{
public:
    TValueCipher() : key_(DefaultProgramKey) {}
    explicit TValueCipher(const TCipherKey& key) : key_(key) {}

    // Sets the key and enables a disabled cipher.
    void SetKey(const TCipherKey& key)
    {
        key_ = key;
        disabledReason_.clear();
    }
    // Without the right key, sealing would put values under a key the user never chose and
    // opening would turn theirs into garbage: both raise the reason instead until SetKey.
    void Disable(const std::string& reason) { disabledReason_ = reason.empty() ? "Cipher disabled" : reason; }
    bool Disabled() const { return !disabledReason_.empty(); }

    // "" for a text that is empty after trimming blanks and control characters.
    std::string Encrypt(const std::string& text) const;
    // The deciphered bytes up to the first zero byte; "" for the empty value.
    std::string Decrypt(const std::string& value) const;

private:
    TCipherKey key_;
    std::string disabledReason_;
};
