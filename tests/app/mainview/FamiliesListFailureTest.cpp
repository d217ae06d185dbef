#include "MainComponentHarness.h"

#include "MessagePump.h"
#include "ProductListReading.h"

using testsupport::pumpUntil;

// A login whose families list fails (a server error, or no reply at all)
// still brings the products, each carrying its family's name: the page must
// show every heading followed by its own products, as with the families.
// The headings used to stand together at the top, empty, with every product
// below them.
namespace
{
    constexpr const char* familiesList = "installer/families";

    class FamiliesListFailureTest : public apptest::MainComponentHarness
    {
    protected:
        /** The main view shows the demo catalogue's four products. */
        bool waitForWholeList()
        {
            auto& mc = main();
            return pumpUntil ([&] { return isShowing (mc.mainView) && mc.manager.getProducts().size() == 4
                                            && ! mc.mainView.isFetching && ! mc.mainViewController.isBuildingList(); },
                              20000);
        }
    };
}

//==============================================================================
TEST_F (FamiliesListFailureTest, WithoutTheFamiliesEachHeadingIsFollowedByItsOwnProducts)
{
    struct Case { const char* name; fakebackend::Fault fault; };

    // A server error, or no reply while the backend answers its connection
    // check: the page stays up, with its message.
    const Case cases[] =
    {
        { "families answer 500", fakebackend::Fault::httpStatus (500) },
        { "families dropped",    fakebackend::Fault::drop() },
    };

    // The demo catalogue's family texts in the order it first names them;
    // within Synths, the free Flute (ordering 1) before the Synth (3).
    const auto expected = juce::StringArray ({ "# Keys", "Quillet Piano", "# Strings", "Quillet Strings",
                                                "# Synths", "Quillet Flute", "Quillet Synth" }).joinIntoString (" / ");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend().clearFaults();
        backend().setFault (familiesList, c.fault);
        rememberDemoLogin();

        auto& mc = open();

        ASSERT_TRUE (waitForWholeList());
        EXPECT_GE (backend().countRequests (familiesList), 1);

        for (auto* product : mc.manager.getProducts())
            EXPECT_EQ (product->getFamily(), nullptr) << product->getName();

        EXPECT_EQ (apptest::listLines (mc.mainView.list).joinIntoString (" / "), expected);
        writeScreenshot (juce::String ("families-list-failure-") + (c.fault.kind == fakebackend::Fault::Kind::drop ? "dropped" : "500"));
        close();
    }
}
