/*
 * Checks UserInfo. The profile image address is built from a base taken from QUILLET_AVATAR_URL
 * plus a digest of the lower-cased email, unless an explicit picture is passed, in which case that
 * picture is kept. The name fields are kept as passed in.
 */
#include "IsolatedFolders.h"
#include "UserInfo.h"

class UserInfoTest : public testsupport::IsolatedFolders {};

TEST_F (UserInfoTest, AvatarAddressIgnoresLetterCaseOfEmail)
{
    // Every expected address below is this base, with its trailing slash, followed directly by
    // "avatar/".
    environment.set ("QUILLET_AVATAR_URL", "https://avatars.example.com/");

    const UserInfo lower ("Jane", "Doe", "jdoe", "jane.doe@example.com", {});
    const UserInfo upper ("Jane", "Doe", "jdoe", "Jane.DOE@Example.COM", {});

    EXPECT_EQ (lower.getProfileImage(),
               "https://avatars.example.com/avatar/0cba00ca3da1b283a57287bcceb17e35?s=200&d=mp");
    // The two spellings give one digest, so letter case is folded before the email is hashed.
    EXPECT_EQ (upper.getProfileImage(), lower.getProfileImage());
    EXPECT_EQ (upper.getEmail(), "Jane.DOE@Example.COM");   // stored as given

    // Nothing is trimmed: a blank changes the digest.
    const UserInfo padded ("Jane", "Doe", "jdoe", " jane.doe@example.com", {});
    EXPECT_NE (padded.getProfileImage(), lower.getProfileImage());

    // With every field empty and no picture, an address of the same avatar form is still produced
    // rather than an empty string.
    const UserInfo noEmail ({}, {}, {}, {}, {});
    EXPECT_EQ (noEmail.getProfileImage(),
               "https://avatars.example.com/avatar/d41d8cd98f00b204e9800998ecf8427e?s=200&d=mp");
}

TEST_F (UserInfoTest, ExplicitPictureAndFieldsAreKept)
{
    const UserInfo user ("Jane", "Doe", "jdoe", "jane.doe@example.com", "https://cdn.example.com/p/42.png");

    EXPECT_EQ (user.getFirstname(), "Jane");
    EXPECT_EQ (user.getLastname(), "Doe");
    EXPECT_EQ (user.getUsername(), "jdoe");
    EXPECT_EQ (user.getEmail(), "jane.doe@example.com");
    EXPECT_EQ (user.getProfileImage(), "https://cdn.example.com/p/42.png");
    // profileImage is a public field, and the getter returns the same value.
    EXPECT_EQ (user.profileImage, user.getProfileImage());

    const auto copy = user;
    EXPECT_EQ (copy.username, "jdoe");
}
