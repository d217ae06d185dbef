#include "KeyStore.h"

#include "CV_Constants.h"
#include "FileModes.h"
#include "RegularFileReader.h"
#include "SafeXml.h"
#include "TemporaryFileLeftovers.h"

#include <openssl/bn.h>

namespace
{
    //==============================================================================
    /*  The store's RSA transform, with the same result as juce::RSAKey::applyToValue:
        the value is split into digits in base modulus, least significant first,
        each digit is raised to the exponent modulo the modulus, and the results
        are put together again with the first digit the most significant.

        The arithmetic is OpenSSL's. The framework's exponentiation works bit by
        bit and takes tens of milliseconds for each digit under the 1024-bit
        write exponent, which sits between a login's reply and its catalogue;
        OpenSSL's Montgomery code takes a fraction of a millisecond, and runs
        in constant time, as a private exponent deserves. Its division works
        word by word, so that a damaged file of a few tens of kilobytes is
        still decrypted in a moment.
    */
    struct BigNumberDeleter    { void operator() (BIGNUM* n) const noexcept       { BN_clear_free (n); } };
    struct ContextDeleter      { void operator() (BN_CTX* c) const noexcept       { BN_CTX_free (c); } };
    struct MontgomeryDeleter   { void operator() (BN_MONT_CTX* m) const noexcept  { BN_MONT_CTX_free (m); } };

    using BigNumber = std::unique_ptr<BIGNUM, BigNumberDeleter>;

    /** The value as an OpenSSL number; both keep their bytes least significant first. */
    BigNumber toBigNumber (const juce::BigInteger& value)
    {
        const auto bytes = value.toMemoryBlock();
        return BigNumber (BN_lebin2bn (static_cast<const unsigned char*> (bytes.getData()), (int) bytes.getSize(), nullptr));
    }

    bool toBigInteger (const BIGNUM& number, juce::BigInteger& value)
    {
        juce::MemoryBlock bytes ((size_t) BN_num_bytes (&number));

        if (bytes.getSize() > 0
             && BN_bn2lebinpad (&number, static_cast<unsigned char*> (bytes.getData()), (int) bytes.getSize()) < 0)
            return false;

        value.loadFromMemoryBlock (bytes);
        return true;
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

    juce::BigInteger exponentValue, modulusValue;
    exponentValue.parseString (keyText.upToFirstOccurrenceOf (",", false, false), 16);
    modulusValue.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);

    if (exponentValue <= 0 || modulusValue <= 1 || value <= 0)
        return false;

    auto exponent = toBigNumber (exponentValue);
    const auto modulus = toBigNumber (modulusValue);
    auto rest = toBigNumber (value);
    BigNumber result (BN_new()), quotient (BN_new()), digit (BN_new()), transformed (BN_new());
    const std::unique_ptr<BN_CTX, ContextDeleter> context (BN_CTX_new());

    if (exponent == nullptr || modulus == nullptr || rest == nullptr || result == nullptr
         || quotient == nullptr || digit == nullptr || transformed == nullptr || context == nullptr)
        return false;

    // As the framework does, the exponent is first reduced modulo the modulus,
    // and one that vanishes leaves every digit as it is. A real key's exponent
    // is below its modulus, so this only matters to keys that are none.
    if (BN_nnmod (exponent.get(), exponent.get(), modulus.get(), context.get()) != 1
         || (BN_is_zero (exponent.get()) && BN_one (exponent.get()) != 1))
        return false;

    // Every digit is raised under the same modulus, so its Montgomery form is
    // made once. That needs an odd modulus, which every RSA modulus is; any
    // other goes OpenSSL's plain way.
    std::unique_ptr<BN_MONT_CTX, MontgomeryDeleter> montgomery;

    if (BN_is_odd (modulus.get()))
    {
        montgomery.reset (BN_MONT_CTX_new());

        if (montgomery == nullptr || BN_MONT_CTX_set (montgomery.get(), modulus.get(), context.get()) != 1)
            return false;
    }

    while (! BN_is_zero (rest.get()))
    {
        if (BN_div (quotient.get(), digit.get(), rest.get(), modulus.get(), context.get()) != 1)
            return false;

        std::swap (rest, quotient);

        const auto raised = montgomery != nullptr
                              ? BN_mod_exp_mont_consttime (transformed.get(), digit.get(), exponent.get(), modulus.get(),
                                                           context.get(), montgomery.get())
                              : BN_mod_exp (transformed.get(), digit.get(), exponent.get(), modulus.get(), context.get());

        if (raised != 1
             || BN_mul (result.get(), result.get(), modulus.get(), context.get()) != 1
             || BN_add (result.get(), result.get(), transformed.get()) != 1)
            return false;
    }

    return toBigInteger (*result, value);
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

    // A wrong key or a damaged file gives bytes that are no text at all.
    const auto bytes = value.toMemoryBlock();
    return SafeXml::parse (bytes.getData(), bytes.getSize());
}

//==============================================================================
KeyStore::KeyStore()
    : applicationName (AppInfo::name),
      version (AppInfo::version),
      productCode ("CVQ"),
      file (AppPaths::keystoreFile())
{
    platform::FileModes::createOwnerOnlyFolder (AppPaths::userDataFolder());

    // A write cut short by a crash leaves its hidden temporary file, which
    // holds a login too.
    platform::TemporaryFileLeftovers::removeFor (file);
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
    if (file == juce::File())
        return {};

    // Read at the automatic login, before the window shows anything: a FIFO
    // or a device in the file's place must not hold the start up.
    const auto text = platform::RegularFileReader::readText (file, (size_t) maxFileSize);

    if (! text.has_value())
        return {};

    auto element = decryptXml (*text, getReadKey());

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

    if (writeEncrypted (&element, file))
        return true;

    // As for the settings files: the next start then asks for the login.
    juce::Logger::writeToLog ("KeyStore: cannot write " + file.getFullPathName());
    return false;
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
