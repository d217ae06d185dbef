/*
 * Tests SecretMask::apply, which puts eight asterisks in place of a secret in log text. In every
 * expected text the mask has that same length, whatever the secret's length. A secret shorter than
 * four characters is hidden only where it stands as a whole value. A longer secret is hidden
 * wherever it stands as a whole word. Elements, attributes, form fields and headers named for
 * secrets are hidden whatever they hold. Secrets are also found in their XML-escaped,
 * character-reference and URL-encoded forms, and each test runs a table of cases through check.
 */
#include "SecretMask.h"

#include <gtest/gtest.h>

namespace
{
    // One case, made of the input text, the secrets to hide and the masked text expected; name
    // labels failures through SCOPED_TRACE.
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
        // On failure the unmasked input is streamed too, so the report shows what was given as
        // well as what came back.
        EXPECT_EQ (SecretMask::apply (c.text, c.secrets), c.expected) << c.text;
    }
}

TEST (SecretMask, AShortSecretIsHiddenWhereItIsAValueAndNowhereElse)
{
    // Both secrets are under four characters. In ">> Online - Ok" the "Ok" stands as a word but
    // not as a value, so it stays.
    const juce::StringArray ok { "Ok" }, a { "a" };

    // A value here is the whole text of an element, an attribute value, a form field value, a line
    // of its own or the entire text. Blanks around element text are kept outside the mask, and
    // "ab" stays because "a" is only part of that value.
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
    // No secrets are given, so all masking comes from the field names. "tokens" and "passwords"
    // stay, showing the names match whole and in any case. Empty elements stay empty. A token
    // element's nested children are replaced by one mask, and text cut off inside an open token is
    // masked to its end.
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

TEST (SecretMask, ASecretOfFourCharactersOrMoreIsHiddenWhereverItStandsAsAWholeWord)
{
    // At four or more characters these are hidden as whole words anywhere, not only as values.
    const juce::StringArray hunter { "hunter2" }, tok { "tok-9f3a" };
    const juce::String pass (juce::CharPointer_UTF8 ("p\xc3\xa4sswort"));
    const juce::String four (juce::CharPointer_UTF8 ("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"));   // äöüß
    const juce::String three (juce::CharPointer_UTF8 ("\xc3\xa4\xc3\xb6\xc3\xbc"));          // äöü
    // Builds a juce::String from UTF-8 bytes, for the cases with letters of other scripts.
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    // A neighbour joins the word only if it is a letter or digit, of any script. Underscore,
    // hyphen and other marks do not join, which is why "my_hunter2-x" is masked. Overlapping
    // matches merge into a single mask, and the longer secret "hunter2!!" covers the trailing
    // marks. The three-letter secret is hidden only as element text.
    const Case cases[] =
    {
        { "in a sentence, before a mark", "Invalid password: hunter2!",          hunter, "Invalid password: ********!" },
        { "at the start",                 "hunter2 was refused",                 hunter, "******** was refused" },
        { "at the end",                   "refused: hunter2",                    hunter, "refused: ********" },
        { "between marks",                "(hunter2),\"hunter2\"",               hunter, "(********),\"********\"" },
        { "repeated",                     "hunter2 hunter2;hunter2",             hunter, "******** ********;********" },
        { "after a name and a colon",     "token: tok-9f3a",                     tok,    "token: ********" },
        { "after a scheme word",          "Bearer tok-9f3a",                     tok,    "Bearer ********" },
        { "joined by marks",              "my_hunter2-x tok-9f3a-b",             { "hunter2", "tok-9f3a" }, "my_********-x ********-b" },
        { "inside longer words",          "hunter22 xhunter2 2hunter2 hunter2hunter2", hunter, "hunter22 xhunter2 2hunter2 hunter2hunter2" },
        { "a secret beginning with a mark", "pay$ecret1 now",                    { "$ecret1" }, "pay******** now" },
        { "letters of other scripts join", utf8 ("p\xc3\xa4sswortes \xc3\xbcp\xc3\xa4sswort"), { pass },
                                           utf8 ("p\xc3\xa4sswortes \xc3\xbcp\xc3\xa4sswort") },
        { "their marks do not",           utf8 ("\xc2\xabp\xc3\xa4sswort\xc2\xbb p\xc3\xa4sswort\xe2\x80\xa6"), { pass },
                                           utf8 ("\xc2\xab********\xc2\xbb ********\xe2\x80\xa6") },
        { "overlapping secrets",          "id tok-9f3a-x1y2.",                   { "tok-9f3a", "9f3a-x1y2" }, "id ********." },
        { "a secret holding another",     "was hunter2!!",                       { "hunter2", "hunter2!!" }, "was ********" },
        { "four characters",              "code: " + four + ".",                 { four },  "code: ********." },
        { "three only as a value",        "code: " + three + ". <e>" + three + "</e>", { three }, "code: " + three + ". <e>********</e>" },
    };

    for (const auto& c : cases)
        check (c);
}

TEST (SecretMask, ASecretIsFoundInEveryFormTheLogMayWriteIt)
{
    // This password holds &, <, > and a non-ASCII letter, so its escaped, referenced and
    // URL-encoded forms all differ from the typed one.
    const juce::String password (juce::CharPointer_UTF8 ("p&ss <w\xc3\xb6rd>"));
    const juce::String pass (juce::CharPointer_UTF8 ("p\xc3\xa4sswort"));
    const juce::StringArray hunter { "hunter2" };

    // An empty secret masks nothing. "tok-1" inside the value "tok-12" stays, because the value is
    // longer than the secret.
    const Case cases[] =
    {
        { "as typed",     "user " + password,                                                  { password }, "user ********" },
        { "a value",      "=" + password,                                                      { password }, "=********" },
        { "XML-escaped",  juce::CharPointer_UTF8 ("<e>p&amp;ss &lt;w\xc3\xb6rd&gt;</e>"),        { password }, "<e>********</e>" },
        { "entities and references mixed", "<e>p&amp;ss &lt;w&#246;rd&gt;</e>",                { password }, "<e>********</e>" },
        { "URL-encoded",  "user=" + juce::URL::addEscapeChars (password, true) + "&os=Windows", { password }, "user=********&os=Windows" },
        { "no secret",    "<e></e>",                                                           { "" },       "<e></e>" },
        { "a longer value holding it", "<e>tok-12</e>",                                        { "tok-1" },  "<e>tok-12</e>" },

        { "decimal reference",          "Invalid password: p&#228;sswort!",                    { pass }, "Invalid password: ********!" },
        { "zero-padded reference",      "p&#0228;sswort",                                      { pass }, "********" },
        { "hex reference, any case",    "p&#xE4;sswort p&#xe4;sswort p&#XE4;sswort",           { pass }, "******** ******** ********" },
        { "every character a reference", "&#112;&#228;&#x73;swort",                            { pass }, "********" },
        { "a letter written as a reference joins", "p&#228;sswort hunter2&#97;",               { "sswort", "hunter2" }, "p&#228;sswort hunter2&#97;" },
        { "a mark written as a reference does not", "hunter2&#33; hunter2&amp;co",             hunter,   "********&#33; ********&amp;co" },
        { "URL escapes, either case",   "p%C3%A4sswort&x=p%c3%a4sswort",                       { pass }, "********&x=********" },
        { "a URL-encoded sentence",     "msg=Invalid+password%3A+hunter2%21",                  hunter,   "msg=Invalid+password%3A+********%21" },
        { "an escaped letter joins",    "%41hunter2 hunter2%62",                               hunter,   "%41hunter2 hunter2%62" },
        { "an escaped mark does not",   "%2Chunter2%2C",                                       hunter,   "%2C********%2C" },
        { "blanks as + and %20",        "say+my+pass+phrase+now, my%20pass%20phrase",          { "my pass phrase" }, "say+********+now, ********" },
    };

    for (const auto& c : cases)
        check (c);
}

// Each line is 19 bytes, so 200000 of them make about 3.8 MB. "a" is hidden in <v>, where it is
// the whole value, but kept in <w>, where the value is "a b".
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

    // A token of 100000 characters still shrinks to the same eight-asterisk mask.
    reply << "<token>" << juce::String::repeatedString ("t", 100000) << "</token></r>";
    expected << "<token>********</token></r>";

    EXPECT_EQ (SecretMask::apply (reply.toString(), { "a" }), expected.toString());
}
