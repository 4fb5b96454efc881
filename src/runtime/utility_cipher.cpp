// Base64, digest and value cipher of the hub: thin guarded wrappers over value_cipher.h.
#include "runtime/utility.h"
#include "runtime/value_cipher.h"

#include "platform/exception.h"
#include "runtime/shared/log.h"

void TUtility::LoadCipherKey()
{
    if (!Cipher)
        throw Exception("Cipher not available");
    try {
        bool tightened = false;
        Cipher->SetKey(LoadProgramKey(DataFolder, &tightened));
        if (tightened && Log)
            Log->WriteRecord("Key File " + DataFolder + ProgramKeyFileName +
                             " could be read by other users: access limited to its owner");
    } catch (const Exception& e) {
        // Never fall back to the built-in key: values sealed under the user's own key would
        // open as garbage and new ones would be sealed under a key everybody has.
        Cipher->Disable(e.Message());
        throw;
    }
}

std::string TUtility::EncryptString(const std::string& text)
{
    std::string result;
    Guard("TUtility::EncryptString", [&] {
        if (!Cipher)
            throw Exception("Cipher not available");
        if (Cipher->Disabled())
            LoadCipherKey();  // a key file mended meanwhile is taken up at once
        result = Cipher->Encrypt(text);
    });
    return result;
}

std::string TUtility::DecryptString(const std::string& value)
{
    std::string result;
    Guard("TUtility::DecryptString", [&] {
        if (!Cipher)
            throw Exception("Cipher not available");
        if (Cipher->Disabled())
            LoadCipherKey();
        result = Cipher->Decrypt(value);
    });
    return result;
}

std::string TUtility::HashString(const std::string& text)
{
    std::string result;
    Guard("TUtility::HashString", [&] { result = Sha1Hex(text); });
    return result;
}

std::string TUtility::Base64Encode(const std::uint8_t* data, std::size_t count)
{
    std::string result;
    Guard("TUtility::Base64Encode", [&] {
        if (!data && count)
            throw Exception("No data to encode");
        result = Base64EncodeBytes(data, count);
    });
    return result;
}

bool TUtility::Base64EncodeBuffer(const std::uint8_t* data, std::size_t count, std::string& text,
                                  std::size_t& written)
{
    written = 0;
    return Guard("TUtility::Base64EncodeBuffer", [&] {
        if (!data && count)
            throw Exception("No data to encode");
        text = Base64EncodeBytes(data, count);
        written = text.size();
    });
}

bool TUtility::Base64DecodeBuffer(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                                  std::size_t& decoded, std::size_t& size)
{
    decoded = 0;
    size = 0;
    return Guard("TUtility::Base64DecodeBuffer", [&] {
        if (!text && length)
            throw Exception("No text to decode");
        bytes = Base64DecodeText(text, length);
        decoded = bytes.size();
        size = length; // the buffer the decoder may fill is as long as the text
    });
}
