/*
    The remembered login: the last account that the backend accepted, kept
    in one encrypted file in the per-user application folder so that the
    next start can log in without asking.

    The file holds one "peltakeystore" element with the program's name,
    code and version and the account's e-mail address, user name and
    password. The element's text is turned into one number, transformed with
    the store's RSA write key and written as lower-case hexadecimal; the
    read key undoes it. Stored files from other installations depend on
    that byte format, so it must not change.

    The file and its temporary file are readable by their owner only, and a
    damaged, foreign or oversized file always reads as "no stored login",
    as does anything but a plain file (a FIFO is never waited for). A
    temporary file that a crash left behind is removed when the store is
    made.
    The store has no lock: its one user, the account manager, never runs
    two workers at once.
*/
#pragma once

#include <juce_core/juce_core.h>

class KeyStore
{
public:
    KeyStore();

    /** True when the credential file exists as a file. */
    bool exists() const;

    /** The credential file. */
    const juce::File& getFile() const noexcept          { return file; }

    /** The key that decrypts the credential file. */
    static juce::String getReadKey();

    /** The stored element, or nothing when there is no stored login or the
        file cannot be read, decrypted or understood.
    */
    std::unique_ptr<juce::XmlElement> read() const;

    /** Remembers an accepted login. Returns false, and leaves the previous
        file as it was, when the login could not be written.
    */
    bool storeUserData (const juce::String& customername,
                        const juce::String& username,
                        const juce::String& password);

    /** Forgets the stored login; a file that is not there counts as deleted. */
    bool remove() const;

    /** Credential files larger than this are never decrypted. */
    static constexpr juce::int64 maxFileSize = 64 * 1024;

private:
    bool writeEncrypted (const juce::XmlElement* element, const juce::File& target) const;

    const juce::String applicationName;
    const juce::String version;
    const juce::String productCode;
    const juce::File file;

    JUCE_DECLARE_NON_COPYABLE (KeyStore)
};

/** Transforms the value with the key ("exponent,modulus" in hexadecimal) exactly
    as juce::RSAKey::applyToValue does, in time that grows only with the square
    of the value's length. Returns false, leaving the value alone, when the key
    or the value cannot be used.
*/
bool applyKeyToValue (juce::BigInteger& value, const juce::String& key);

/** The hexadecimal text of the element encrypted under the key ("exponent,modulus"
    in hexadecimal), or an empty string when it cannot be encrypted.
*/
juce::String encryptXml (const juce::XmlElement* element, const juce::String& key);

/** The element that the hexadecimal text decrypts to under the key, or nothing
    when the text is not hexadecimal, too long, or does not decrypt to XML.
*/
std::unique_ptr<juce::XmlElement> decryptXml (const juce::String& text, const juce::String& key);
