/*
    The logged-in user's names, e-mail and picture address, as the header
    and the account pages show them.

    When the backend gives no picture, the address of the user's avatar is
    made from the e-mail, so that every account has a picture to show.
*/
#pragma once

#include <juce_core/juce_core.h>

class UserInfo
{
public:
    UserInfo (const juce::String& firstname, const juce::String& lastname,
              const juce::String& username, const juce::String& email,
              const juce::String& profileImage);

    const juce::String& getFirstname() const noexcept     { return firstname; }
    const juce::String& getLastname() const noexcept      { return lastname; }
    const juce::String& getUsername() const noexcept      { return username; }
    const juce::String& getEmail() const noexcept         { return email; }
    const juce::String& getProfileImage() const noexcept  { return profileImage; }

    /** The avatar service's address for this e-mail, letter case aside. */
    static juce::String getAvatarUrlForEmail (const juce::String& email);

    // A plain record, filled once at construction.
    juce::String firstname, lastname, username, email, profileImage;
};
