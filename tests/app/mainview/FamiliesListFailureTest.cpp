#include "MainComponentHarness.h"

#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "MessagePump.h"

using testsupport::pumpUntil;

// A login whose families list fails (a server error, or no reply at all)
// still brings the products, each carrying its family's name: the page must
// show every heading followed by its own products, as with the families.
// The headings used to stand together at the top, empty, with every product
// below them.
namespace
{
    constexpr const char* familiesList = "installer/families";

    /** The list from the top: "# title" for a header, the product's name for a row. */
    juce::StringArray linesOf (const CV_ListPanel& list)
    {
        juce::StringArray lines;

        for (auto* item : list.getItems())
        {
            if (auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (item->getContent()))
                lines.add ("# " + header->getText());
            else if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
                lines.add (row->getProduct() != nullptr ? row->getProduct()->getName() : juce::String ("?"));
            else
                lines.add ("other");
        }

        return lines;
    }

    /** Writes down the product list each time the controller has built it
        from a new catalogue, before anything else can empty it: a list built
        while the offline page covers the window is read all the same.
    */
    class BuiltLists : public Manager::Listener
    {
    public:
        void attach (MainComponent& mc)
        {
            main = &mc;
            mc.manager.addListener (this);
        }

        // Message thread. Posted, so that it runs after the controller's own
        // handling of the same report, and again while the rows still go in.
        void productAdded (Product*) override        { recordOnceBuilt(); }

        /** The first list built with anything in it, or an empty one. */
        juce::StringArray firstFilled() const
        {
            for (auto& lines : lists)
                if (! lines.isEmpty())
                    return lines;

            return {};
        }

        std::vector<juce::StringArray> lists;

    private:
        void recordOnceBuilt()
        {
            juce::MessageManager::callAsync ([self = juce::WeakReference<BuiltLists> (this), mc = main]
            {
                if (self == nullptr || mc == nullptr)
                    return;

                if (mc->mainViewController.isBuildingList())
                    self->recordOnceBuilt();
                else
                    self->lists.push_back (linesOf (mc->mainView.list));
            });
        }

        juce::Component::SafePointer<MainComponent> main;

        JUCE_DECLARE_WEAK_REFERENCEABLE (BuiltLists)
    };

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

        // Outlives each MainComponent of the test: its posted calls find it.
        BuiltLists builtLists;
    };
}

//==============================================================================
TEST_F (FamiliesListFailureTest, WithoutTheFamiliesEachHeadingIsFollowedByItsOwnProducts)
{
    struct Case { const char* name; fakebackend::Fault fault; bool listShown; };

    // A server error leaves the page up, with its message; a request that
    // gets no reply brings the offline page over the list.
    const Case cases[] =
    {
        { "families answer 500", fakebackend::Fault::httpStatus (500), true },
        { "families dropped",    fakebackend::Fault::drop(),           false },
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
        builtLists.lists.clear();

        auto& mc = open();
        builtLists.attach (mc);

        ASSERT_TRUE (pumpUntil ([&] { return ! builtLists.firstFilled().isEmpty(); }, 20000));
        EXPECT_GE (backend().countRequests (familiesList), 1);
        EXPECT_EQ (mc.manager.getProducts().size(), 4);

        for (auto* product : mc.manager.getProducts())
            EXPECT_EQ (product->getFamily(), nullptr) << product->getName();

        EXPECT_EQ (builtLists.firstFilled().joinIntoString (" / "), expected);

        if (c.listShown)
        {
            ASSERT_TRUE (waitForWholeList());
            EXPECT_EQ (linesOf (mc.mainView.list).joinIntoString (" / "), expected);
            writeScreenshot ("families-list-failure");
        }

        close();
    }
}
