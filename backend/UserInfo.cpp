/*
 * Builds the user record, filling in an avatar address made from the e-mail when the backend gives
 * no picture.
 */
#include "UserInfo.h"
#include "PlatformSettings.h"

#include <juce_cryptography/juce_cryptography.h>

UserInfo::UserInfo (const juce::String& firstnameToUse, const juce::String& lastnameToUse,
                    const juce::String& usernameToUse, const juce::String& emailToUse,
                    const juce::String& profileImageToUse)
    : firstname (firstnameToUse),
      lastname (lastnameToUse),
      username (usernameToUse),
      email (emailToUse),
      profileImage (profileImageToUse.isNotEmpty() ? profileImageToUse : getAvatarUrlForEmail (emailToUse))
{
}

juce::String UserInfo::getAvatarUrlForEmail (const juce::String& emailAddress)
{
    const juce::MD5 digest (emailAddress.toLowerCase().toUTF8());

    // The base address from the platform settings, then "avatar/", the 32 hex digits of the MD5,
    // and fixed query parameters.
    return platform::PlatformSettings::getAvatarUrl() + "avatar/" + digest.toHexString() + "?s=200&d=mp";
}
