#include "CV_MessageBoxQueue.h"
#include "CV_SimpleMessageBox.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

using namespace toolkittest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class MessageBoxQueueTest : public PresenterTest
    {
    protected:
        void TearDown() override
        {
            queue.reset();
            PresenterTest::TearDown();
        }

        /** The title of the queue's box shown now, or "-" when none is. */
        juce::String shownTitle() const
        {
            auto* box = dynamic_cast<CV_SimpleMessageBox*> (queue->getShownBox());
            return box != nullptr ? box->getTitleText() : juce::String ("-");
        }

        CV_SimpleMessageBox& shownBox() const       { return *dynamic_cast<CV_SimpleMessageBox*> (queue->getShownBox()); }

        std::unique_ptr<CV_MessageBoxQueue> queue;
    };
}

// Messages never take the place of what is shown, and come one at a time,
// in the order they came. A box that another call-out has covered before it
// was closed comes back, ahead of those that wait; one the user closed does
// not, however it was closed.
TEST_F (MessageBoxQueueTest, MessagesWaitTheirTurnAndACoveredBoxComesBack)
{
    struct Case { const char* name; std::function<void()> end; bool comesBack; };

    const Case cases[] =
    {
        { "its button",              [&] { window->click (shownBox().confirmButton); },                                       false },
        { "a click beside it",       [&] { window->clickAt ({ 5, 5 }); },                                                      false },
        { "Escape",                  [&] { pumpMessages (260); window->pressKey (box(), juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
        { "a call-out in its place", [&] { presenter->showCallout (makeContent (200, 100, "Other").release(), nullptr); },    true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        queue = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry);

        // A menu is open: nothing takes its place.
        presenter->showCallout (makeContent (250, 120, "Menu").release(), nullptr);
        queue->show ("First", "The first message.", "Ok");
        queue->show ("Second", "The second message.", "Ok");
        pumpMessages (50);
        EXPECT_EQ (presenter->getContent()->getName(), "Menu");
        EXPECT_EQ (queue->getNumWaiting(), 2);

        presenter->hideCurrentCallout();
        ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "First"; }));
        EXPECT_EQ (shownBox().getMessageText(), "The first message.");
        EXPECT_EQ (shownBox().confirmButton.getButtonText(), "Ok");
        EXPECT_EQ (queue->getNumWaiting(), 1);

        c.end();

        if (c.comesBack)
        {
            pumpMessages (100);
            EXPECT_EQ (presenter->getContent()->getName(), "Other");
            EXPECT_TRUE (presenter->isShowingCallout());

            presenter->hideCurrentCallout();
            ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "First"; })) << "the covered box was lost";
            window->click (shownBox().confirmButton);
        }

        ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "Second"; }));
        window->click (shownBox().confirmButton);
        ASSERT_TRUE (pumpUntil ([&] { return ! presenter->isShowingCallout(); }));
        pumpMessages (100);
        EXPECT_FALSE (presenter->isShowingCallout()) << "a box came twice";
        EXPECT_EQ (queue->getNumWaiting(), 0);

        queue.reset();
    }
}
