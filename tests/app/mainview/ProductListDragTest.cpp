/*
 * Checks that a product row's INSTALL button, pressed and then dragged upward, is treated as
 * neither a scroll nor a click. This is tried both on the first-run path and on the queuing path.
 * It then checks that a plain click on the same button still opens the welcome page. buildLongList
 * serves thirty products in one family; countQueued counts the products the installer manager
 * holds a download for.
 */
#include "MainViewTestSupport.h"
#include "MouseDriver.h"

using namespace mainviewtest;

namespace
{
    class ProductListDragTest : public ProductPageTest
    {
    protected:
        /** Thirty products in one family, the list built. */
        void buildLongList()
        {
            std::vector<CatalogueItem> products;

            for (int i = 1; i <= 30; ++i)
                products.push_back ({ i, "Product " + juce::String (i).paddedLeft ('0', 2), "Keys", i });

            serve ({ { "Keys", 1 } }, products);
            buildPage();
            ASSERT_TRUE (refreshAndWait());
        }

        int countQueued()
        {
            int n = 0;

            for (auto* p : manager->getProducts())
                if (manager->getProductsInstallerManager().hasDownload (p))
                    ++n;

            return n;
        }
    };
}

TEST_F (ProductListDragTest, ADragFromAnInstallButtonNeitherScrollsTheListNorInstalls)
{
    buildLongList();

    struct Case
    {
        const char* name;
        bool firstRun;
    };

    const Case cases[] =
    {
        { "a first run, where INSTALL opens the welcome page", true },
        { "a later run, where INSTALL queues the product", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setWelcomePage (c.firstRun);
        // Each case starts with no recorded navigation and the list at the top, so nothing carries
        // over from the case before.
        navigation.calls.clear();
        view->list.setScrollPosition (0);

        // Pressed on the third row's INSTALL, the pointer goes up 200 px in steps.
        testsupport::MouseDriver mouse (*window);
        mouse.moveTheDisplayPointer();
        const auto start = mouse.centreOf (findRow ("Product 03")->installButton);
        mouse.moveAndPress (start);

        // Twenty moves of 10 px each, ending 200 px above the press point where the release
        // happens.
        for (int dy = 10; dy <= 200; dy += 10)
            mouse.dragTo (start - juce::Point<float> (0.0f, (float) dy));

        mouse.release (start - juce::Point<float> (0.0f, 200.0f));
        // Any scroll, navigation, queued download or call-out the drag triggered has time to show
        // before the checks.
        testsupport::pumpMessages (300);

        EXPECT_EQ (view->list.getScrollPosition(), 0);
        EXPECT_TRUE (navigation.calls.isEmpty()) << navigation.calls.joinIntoString (", ");
        EXPECT_EQ (countQueued(), 0);
        EXPECT_EQ (backend->countRequests ("installer/download"), 0);
        EXPECT_FALSE (presenter->isShowingCallout());
    }

    // Clicked where it is, the same button does what it is for.
    setWelcomePage (true);
    testsupport::MouseDriver mouse (*window);
    mouse.moveTheDisplayPointer();
    // With the welcome page on, a plain click must lead to exactly one navigation, to the page
    // given below.
    mouse.moveAndClick (mouse.centreOf (findRow ("Product 03")->installButton));
    ASSERT_TRUE (waitFor ([&] { return navigation.calls.size() == 1; }));
    EXPECT_EQ (navigation.calls[0], "Main Menu|Plugins, Formats & Path");
}
