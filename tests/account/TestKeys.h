/*
    A fixed RSA key pair for the credential-store tests, so that stored files
    made in a test do not depend on the program's built-in keys.
*/
#pragma once

#include "IsolatedFolders.h"

namespace testkeys
{
    constexpr auto modulus =
        "b53d3ea68f4071a34de3dd5d6fc20bdc4144cc25ae10a15f05d307c8e4ba17373ba2ba5b80c4e3f07b5e6066bad0b635f28564748c714f8ac3fd4bedf8b15ed5"
        "bd37d2f5ab87e48e55a957a8e164e7daa9d48724bef2796eebeda2d6f589b83c9c81b1ce6805c18c5425968490aed81969ccc155586ca179f19d47ba1b8fa443";

    constexpr auto privateExponent =
        "9feabecf331abe9f269be1708fc955c257b52c99b7b45226aac9431aabb341a9349ea46edb08146ac73527e22c5dcdf35d84c20c7beb826b61a342ff26ba9ef7"
        "56fa3ff332849d55e49839ac75b1145babff4783fc4e55655b5f1bc9791d5f0fc388c16d48d6f6b34a0d796257d48b69939fd89020558ae7d7857a03dad27fb1";

    inline juce::String readKey()   { return juce::String ("11,") + modulus; }
    inline juce::String writeKey()  { return juce::String (privateExponent) + "," + modulus; }

    /** Points the program's credential-store keys at the test pair. */
    inline void use (testsupport::ScopedEnvironment& environment)
    {
        environment.set ("QUILLET_KEYSTORE_READ_KEY", readKey());
        environment.set ("QUILLET_KEYSTORE_WRITE_KEY", writeKey());
    }
}
