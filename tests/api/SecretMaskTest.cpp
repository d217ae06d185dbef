#include "SecretMask.h"

#include <gtest/gtest.h>

namespace
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::StringArray secrets;
        juce::String expected;
    };

    void check (const Case& c)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SecretMask::apply (c.text, c.secrets), c.expected) << c.text;
    }
}

TEST (SecretMask, AShortSecretIsHiddenWhereItIsAValueAndNowhereElse)
{
    const juce::StringArray ok { "Ok" }, a { "a" };

    const Case cases[] =
    {
        // The log's own words, and other words holding the same letters, stay.
        { "own line",              ">> Online - Ok",                                  ok, ">> Online - Ok" },
        { "own line, validity",    ">> Validity - Ok",                                ok, ">> Validity - Ok" },
        { "in a longer word",      "<status>Okay</status>",                           ok, "<status>Okay</status>" },
        { "in a sentence",         "<error>Not a valid account</error>",              a,  "<error>Not a valid account</error>" },
        { "in names and words",    "<peltanotification><status>1</status></peltanotification>", a,
                                   "<peltanotification><status>1</status></peltanotification>" },
        { "in an attribute name",  "<item name=\"x\" a1=\"b\"/>",                     a,  "<item name=\"x\" a1=\"b\"/>" },

        // Where it stands as a value, it is hidden.
        { "element text",          "<error>Ok</error>",                               ok, "<error>********</error>" },
        { "element text, blanks",  "<error> Ok\t</error>",                            ok, "<error> ********\t</error>" },
        { "attribute value",       "<item a=\"a\" b='a'/>",                           a,  "<item a=\"********\" b='********'/>" },
        { "form field value",      "username=a&x=1",                                  a,  "username=********&x=1" },
        { "line of its own",       "first\r\nOk\r\nlast",                             ok, "first\r\n********\r\nlast" },
        { "the whole text",        "a",                                               a,  "********" },
        { "several values",        "<n>a</n><m>a</m><o>ab</o>",                       a,  "<n>********</n><m>********</m><o>ab</o>" },
    };

    for (const auto& c : cases)
        check (c);
}

TEST (SecretMask, TheFieldsNamedForSecretsAreHiddenWhateverTheyHold)
{
    const Case cases[] =
    {
        { "token element",          "<r><token>tok-1</token><x>y</x></r>",             {}, "<r><token>********</token><x>y</x></r>" },
        { "any case, nested",       "<R><TOKEN a=\"1\"><i>t</i>u</Token></R>",         {}, "<R><TOKEN a=\"1\">********</Token></R>" },
        { "password element",       "<password>pw</password>",                         {}, "<password>********</password>" },
        { "empty and other names",  "<token/><tokens>keep</tokens><token></token>",   {}, "<token/><tokens>keep</tokens><token></token>" },
        { "cut off",                "<r><token>tok-1",                                 {}, "<r><token>********" },
        { "attributes",             "<k password=\"pw\" token = 'tk' passwords=\"keep\"/>", {},
                                    "<k password=\"********\" token = '********' passwords=\"keep\"/>" },
        { "form field",             "username=dana&password=p%26w+x&os=Windows",       {}, "username=dana&password=********&os=Windows" },
        { "headers",                "Authorization: tok-1\r\nApi-Key:  key-2\r\nAccept: */*", {},
                                    "Authorization: ********\r\nApi-Key:  ********\r\nAccept: */*" },
        { "words, not fields",      "Invalid username or password. Please try again.", {}, "Invalid username or password. Please try again." },
    };

    for (const auto& c : cases)
        check (c);
}

TEST (SecretMask, ASecretIsFoundAsTypedXmlEscapedAndUrlEncoded)
{
    const juce::String password (juce::CharPointer_UTF8 ("p&ss <w\xc3\xb6rd>"));

    const Case cases[] =
    {
        { "as typed",     "user " + password,                                                  { password }, "user " + password },
        { "a value",      "=" + password,                                                      { password }, "=********" },
        { "XML-escaped",  juce::CharPointer_UTF8 ("<e>p&amp;ss &lt;w\xc3\xb6rd&gt;</e>"),        { password }, "<e>********</e>" },
        { "URL-encoded",  "user=" + juce::URL::addEscapeChars (password, true) + "&os=Windows", { password }, "user=********&os=Windows" },
        { "no secret",    "<e></e>",                                                           { "" },       "<e></e>" },
        { "a longer value holding it", "<e>tok-1-more</e>",                                   { "tok-1" },  "<e>tok-1-more</e>" },
    };

    for (const auto& c : cases)
        check (c);
}

TEST (SecretMask, AReplyOfMegabytesIsMaskedWhole)
{
    // Values of the secret are hidden to the very end, the rest left as it was.
    juce::MemoryOutputStream reply, expected;
    reply << "<r>";
    expected << "<r>";

    for (int i = 0; i < 200000; ++i)
    {
        reply << "<v>a</v><w>a b</w>\n";
        expected << "<v>********</v><w>a b</w>\n";
    }

    reply << "<token>" << juce::String::repeatedString ("t", 100000) << "</token></r>";
    expected << "<token>********</token></r>";

    EXPECT_EQ (SecretMask::apply (reply.toString(), { "a" }), expected.toString());
}
