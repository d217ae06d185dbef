#include "CV_Constants.h"
#include "FreedFolderRemover.h"
#include "IsolatedFolders.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

namespace
{

using Clock = FreedFolderRemover::Clock;
using Files = std::vector<juce::File>;

/** A work folder in "temp" that the test holds, so that no try removes it. */
class FreedFolderRemoverTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();

        // Found only now that the home is the test's own: the real one is
        // shared with every test that runs beside this one, whose cleaners
        // would look at this folder's lock as this test's tries are made.
        parent = AppPaths::tempFolder();
        held = platform::WorkFolder::create (parent, "held");
        ASSERT_TRUE (held.isValid());
        folder = held.getFile();
    }

    juce::File parent;
    const Clock::duration firstWait { std::chrono::seconds (1) };
    platform::WorkFolder held;
    juce::File folder;
};

} // namespace

// A folder that a try leaves waits for its next try twice as long as it
// waited for the one before, from the first wait; at its last try it is
// given up, and its tries are forgotten. No try removes it while held.
TEST_F (FreedFolderRemoverTest, AFolderThatStaysIsTriedEverLaterUntilItIsGivenUp)
{
    FreedFolderRemover remover (firstWait);
    auto now = Clock::now();
    auto wait = firstWait;

    for (int tries = 1; tries < FreedFolderRemover::maxTries; ++tries)
    {
        SCOPED_TRACE ("try " + std::to_string (tries));
        ASSERT_TRUE (remover.isDue (folder, now));

        const auto outcome = remover.remove (parent, { folder }, now);
        EXPECT_EQ (outcome.stillThere, Files { folder });
        EXPECT_TRUE (outcome.gone.empty() && outcome.givenUp.empty());

        EXPECT_FALSE (remover.isDue (folder, now + wait - std::chrono::milliseconds (1)));
        now += wait;
        wait *= 2;
    }

    ASSERT_TRUE (remover.isDue (folder, now));
    const auto last = remover.remove (parent, { folder }, now);
    EXPECT_EQ (last.givenUp, Files { folder });
    EXPECT_TRUE (last.gone.empty() && last.stillThere.empty());
    EXPECT_TRUE (remover.isDue (folder, now)) << "its tries are forgotten";
    EXPECT_TRUE (folder.isDirectory());
}

// A folder watched no more (forgotten) starts afresh; one still watched
// keeps its turn; once nothing holds it, the next try removes it.
TEST_F (FreedFolderRemoverTest, AFolderStartsAfreshOnceForgottenAndGoesOnceNothingHoldsIt)
{
    FreedFolderRemover remover (firstWait);
    const auto now = Clock::now();

    ASSERT_EQ (remover.remove (parent, { folder }, now).stillThere, Files { folder });
    ASSERT_EQ (remover.remove (parent, { folder }, now + firstWait).stillThere, Files { folder });
    const auto secondTry = now + firstWait;

    remover.forgetAllBut ({ folder });
    EXPECT_FALSE (remover.isDue (folder, secondTry + firstWait)) << "still watched: it waits twice as long now";
    EXPECT_TRUE (remover.isDue (folder, secondTry + 2 * firstWait));

    remover.forgetAllBut ({});
    EXPECT_TRUE (remover.isDue (folder, secondTry)) << "forgotten";
    EXPECT_EQ (remover.remove (parent, { folder }, secondTry).stillThere, Files { folder });
    EXPECT_FALSE (remover.isDue (folder, secondTry + firstWait - std::chrono::milliseconds (1))) << "its first wait again";

    held = platform::WorkFolder();
    const auto outcome = remover.remove (parent, { folder }, secondTry + firstWait);
    EXPECT_EQ (outcome.gone, Files { folder });
    EXPECT_TRUE (outcome.stillThere.empty() && outcome.givenUp.empty());
    EXPECT_FALSE (folder.exists());
}
