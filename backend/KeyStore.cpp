#include "KeyStore.h"

#include "CV_Constants.h"
#include "FileModes.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    //==============================================================================
    /*  The store's RSA transform, with the same result as juce::RSAKey::applyToValue:
        the value is split into digits in base modulus, least significant first,
        each digit is raised to the exponent modulo the modulus, and the results
        are put together again with the first digit the most significant.

        The framework splits the value with a bit-by-bit division, whose cost
        grows with the cube of the value's length: a damaged file of a few tens
        of kilobytes would keep the caller busy for minutes. The split here
        uses word-by-word long division, so that any file the store accepts is
        decrypted in a moment.
    */
    using Words = std::vector<juce::uint32>;

    void trim (Words& words)
    {
        while (! words.empty() && words.back() == 0)
            words.pop_back();
    }

    Words toWords (const juce::BigInteger& value)
    {
        const auto bytes = value.toMemoryBlock();
        Words words ((bytes.getSize() + 3) / 4, 0);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            words[i / 4] |= (juce::uint32) (juce::uint8) bytes[i] << ((i % 4) * 8);

        trim (words);
        return words;
    }

    juce::BigInteger fromWords (const Words& words)
    {
        juce::BigInteger value;

        for (auto i = words.size(); i-- > 0;)
            value.setBitRangeAsInt ((int) i * 32, 32, words[i]);

        return value;
    }

    bool isLess (const Words& a, const Words& b)
    {
        if (a.size() != b.size())
            return a.size() < b.size();

        for (auto i = a.size(); i-- > 0;)
            if (a[i] != b[i])
                return a[i] < b[i];

        return false;
    }

    /*  Long division of trimmed word arrays, dividend >= divisor > 0 (Knuth's
        algorithm D, as Hacker's Delight writes it).
    */
    void divide (const Words& dividend, const Words& divisor, Words& quotient, Words& remainder)
    {
        const auto m = dividend.size();
        const auto n = divisor.size();
        quotient.assign (m - n + 1, 0);

        if (n == 1)
        {
            juce::uint64 rest = 0;

            for (auto j = m; j-- > 0;)
            {
                const auto current = (rest << 32) | dividend[j];
                quotient[j] = (juce::uint32) (current / divisor[0]);
                rest = current % divisor[0];
            }

            remainder.assign (1, (juce::uint32) rest);
            trim (quotient);
            trim (remainder);
            return;
        }

        // Normalise so that the divisor's top word has its high bit set.
        const auto shift = (unsigned) __builtin_clz (divisor[n - 1]);
        Words v (n), u (m + 1);

        for (auto i = n - 1; i > 0; --i)
            v[i] = (juce::uint32) (((juce::uint64) divisor[i] << shift) | ((juce::uint64) divisor[i - 1] >> (32 - shift)));

        v[0] = (juce::uint32) ((juce::uint64) divisor[0] << shift);
        u[m] = (juce::uint32) ((juce::uint64) dividend[m - 1] >> (32 - shift));

        for (auto i = m - 1; i > 0; --i)
            u[i] = (juce::uint32) (((juce::uint64) dividend[i] << shift) | ((juce::uint64) dividend[i - 1] >> (32 - shift)));

        u[0] = (juce::uint32) ((juce::uint64) dividend[0] << shift);

        constexpr juce::uint64 base = (juce::uint64) 1 << 32;

        for (auto j = m - n + 1; j-- > 0;)
        {
            const auto top = ((juce::uint64) u[j + n] << 32) | u[j + n - 1];
            auto qhat = top / v[n - 1];
            auto rhat = top % v[n - 1];

            while (qhat >= base || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2]))
            {
                --qhat;
                rhat += v[n - 1];

                if (rhat >= base)
                    break;
            }

            // Multiply and subtract.
            juce::int64 borrow = 0, t = 0;

            for (size_t i = 0; i < n; ++i)
            {
                const auto product = qhat * v[i];
                t = (juce::int64) u[i + j] - borrow - (juce::int64) (product & 0xffffffffu);
                u[i + j] = (juce::uint32) t;
                borrow = (juce::int64) (product >> 32) - (t >> 32);
            }

            t = (juce::int64) u[j + n] - borrow;
            u[j + n] = (juce::uint32) t;
            quotient[j] = (juce::uint32) qhat;

            if (t < 0)
            {
                // Subtracted one divisor too many: add it back.
                --quotient[j];
                juce::uint64 carry = 0;

                for (size_t i = 0; i < n; ++i)
                {
                    const auto sum = (juce::uint64) u[i + j] + v[i] + carry;
                    u[i + j] = (juce::uint32) sum;
                    carry = sum >> 32;
                }

                u[j + n] = (juce::uint32) ((juce::uint64) u[j + n] + carry);
            }
        }

        remainder.assign (n, 0);

        for (size_t i = 0; i < n; ++i)
            remainder[i] = (juce::uint32) (((juce::uint64) u[i] >> shift) | ((juce::uint64) u[i + 1] << (32 - shift)));

        trim (quotient);
        trim (remainder);
    }

    bool isHexadecimal (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdefABCDEF");
    }
}

//==============================================================================
bool applyKeyToValue (juce::BigInteger& value, const juce::String& keyText)
{
    if (! keyText.containsChar (','))
        return false;

    juce::BigInteger exponent, modulus;
    exponent.parseString (keyText.upToFirstOccurrenceOf (",", false, false), 16);
    modulus.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);

    if (exponent <= 0 || modulus <= 1 || value <= 0)
        return false;

    const auto divisor = toWords (modulus);
    auto rest = toWords (value);
    juce::BigInteger result;

    while (! rest.empty())
    {
        Words digit;

        if (isLess (rest, divisor))
        {
            digit.swap (rest);
        }
        else
        {
            Words quotient;
            divide (rest, divisor, quotient, digit);
            rest.swap (quotient);
        }

        auto transformed = fromWords (digit);
        transformed.exponentModulo (exponent, modulus);

        result *= modulus;
        result += transformed;
    }

    value.swapWith (result);
    return true;
}

//==============================================================================
juce::String encryptXml (const juce::XmlElement* element, const juce::String& key)
{
    if (element == nullptr)
        return {};

    // The framework's writer escapes everything outside printable ASCII, so
    // the text's characters are its bytes.
    const auto text = element->toString();

    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    if (! applyKeyToValue (value, key))
        return {};

    return value.toString (16);
}

std::unique_ptr<juce::XmlElement> decryptXml (const juce::String& text, const juce::String& key)
{
    const auto digits = text.trim();

    if (digits.length() > KeyStore::maxFileSize || ! isHexadecimal (digits))
        return {};

    juce::BigInteger value;
    value.parseString (digits, 16);

    if (! applyKeyToValue (value, key))
        return {};

    const auto bytes = value.toMemoryBlock();
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    // A wrong key or a damaged file gives bytes that are no text at all.
    if (size == 0
         || std::memchr (data, 0, (size_t) size) != nullptr
         || ! juce::CharPointer_UTF8::isValidString (data, size))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (data, size));
}

//==============================================================================
KeyStore::KeyStore()
    : applicationName (AppInfo::name),
      version (AppInfo::version),
      productCode ("CVQ"),
      file (AppPaths::keystoreFile())
{
    AppPaths::userDataFolder().createDirectory();
}

bool KeyStore::exists() const
{
    return file.existsAsFile();
}

juce::String KeyStore::getReadKey()
{
    return KeystoreKeys::readKey();
}

std::unique_ptr<juce::XmlElement> KeyStore::read() const
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxFileSize)
        return {};

    auto element = decryptXml (file.loadFileAsString(), getReadKey());

    if (element == nullptr || ! element->hasTagName (KeystoreIds::root.toString()))
        return {};

    return element;
}

bool KeyStore::storeUserData (const juce::String& customername,
                              const juce::String& username,
                              const juce::String& password)
{
    juce::XmlElement element (KeystoreIds::root);
    element.setAttribute (KeystoreIds::productName, applicationName);
    element.setAttribute (KeystoreIds::productCode, productCode);
    element.setAttribute (KeystoreIds::productVersion, version);
    element.setAttribute (KeystoreIds::customername, customername);
    element.setAttribute (KeystoreIds::username, username);
    element.setAttribute (KeystoreIds::password, password);

    return writeEncrypted (&element, file);
}

bool KeyStore::remove() const
{
    return ! file.exists() || file.deleteFile();
}

bool KeyStore::writeEncrypted (const juce::XmlElement* element, const juce::File& target) const
{
    if (element == nullptr)
        return false;

    const auto text = encryptXml (element, KeystoreKeys::writeKey());

    // Never replace a readable login with one that could not be read back.
    if (text.isEmpty() || text.length() > maxFileSize)
        return false;

    if (! platform::FileModes::createOwnerOnlyFolder (target.getParentDirectory()))
        return false;

    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    // The temporary file is owner-only before the secret is written into it.
    if (! platform::FileModes::createOwnerOnlyFile (temporary.getFile()))
        return false;

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary()
        && platform::FileModes::makeOwnerOnly (target);
}
