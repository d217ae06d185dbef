#include "CV_MessageBoxQueue.h"
#include "CV_SimpleMessageBox.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

#include <array>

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

        /** Presses Escape in the shown box until a press closes it, then runs
            afterTheClose after the close and before the presenter's notice
            of it.

            The framework box swallows Escape until it has stood for its grace
            time, and a press after that posts the box's dismissal. So each
            press is followed by a posted look, which runs after a dismissal
            the press posted and before the notice that the dismissal posts in
            turn: it sees either the box still up, and the key goes again, or
            the box closed. False when no press closed it.
        */
        bool pressEscapeUntilItCloses (std::function<void()> afterTheClose = {})
        {
            const auto callout = presenter->getShownCalloutId();
            const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
            bool closed = false;

            while (! closed && juce::Time::getMillisecondCounter() < giveUp)
            {
                window->pressKey (box(), juce::KeyPress (juce::KeyPress::escapeKey));

                // Shared: a look still queued when this gives up must not write here.
                auto look = std::make_shared<std::optional<bool>>();

                juce::MessageManager::callAsync ([look, callout, afterTheClose, p = presenter.get()]
                {
                    *look = p->getShownCalloutId() != callout;

                    if (**look && afterTheClose != nullptr)
                        afterTheClose();
                });

                if (! pumpUntil ([&] { return look->has_value(); }))
                    return false;

                closed = **look;
            }

            return closed;
        }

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
        { "Escape",                  [&] { ASSERT_TRUE (pressEscapeUntilItCloses()); },                                     false },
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

// A box the user closed stays closed, whatever shows before the presenter's
// notice of the close comes in: a call-out a posted call brings, or the
// message of a second queue on the same presenter (told first, as the one
// added last). Neither makes the closed box look replaced.
TEST_F (MessageBoxQueueTest, ABoxTheUserClosedStaysClosedWhateverShowsBeforeTheNotice)
{
    std::unique_ptr<CV_MessageBoxQueue> second;

    struct Close { const char* name; std::function<void (std::function<void()>)> run; };
    struct Between { const char* name; std::function<void()> prepare, show; std::function<bool()> isShown; std::function<void()> close; };

    // Each way of closing runs the given call after the close and before the
    // notice: posted before a close that the click makes at once, after the
    // Escape whose dismissal is posted.
    const Close closes[] =
    {
        { "its button",        [&] (auto between) { juce::MessageManager::callAsync (between); window->click (shownBox().confirmButton); } },
        { "a click beside it", [&] (auto between) { juce::MessageManager::callAsync (between); window->clickAt ({ 5, 5 }); } },
        { "Escape",            [&] (auto between) { ASSERT_TRUE (pressEscapeUntilItCloses (between)); } },
    };

    const Between betweens[] =
    {
        { "a call-out from a posted call",
          [] {},
          [&] { presenter->showCallout (makeContent (200, 100, "Other").release(), nullptr); },
          [&] { return presenter->isShowingCallout() && presenter->getContent()->getName() == "Other"; },
          [&] { window->clickAt ({ 5, 5 }); } },
        { "a second queue's message",
          [&] { second = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry); second->show ("Other", "From the other queue.", "Ok"); },
          [] {},
          [&] { return second->getShownBox() != nullptr; },
          [&] { window->click (dynamic_cast<CV_SimpleMessageBox*> (second->getShownBox())->confirmButton); } },
    };

    for (const auto& close : closes)
    {
        for (const auto& between : betweens)
        {
            SCOPED_TRACE (juce::String (close.name) + ", then " + between.name);
            queue = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry);
            queue->show ("First", "The first message.", "Ok");
            ASSERT_EQ (shownTitle(), "First");
            between.prepare();
            pumpMessages (50);
            ASSERT_EQ (shownTitle(), "First");

            close.run (between.show);
            ASSERT_TRUE (pumpUntil (between.isShown)) << "nothing took the presenter";
            pumpMessages (100);

            between.close();
            pumpMessages (200);
            EXPECT_FALSE (presenter->isShowingCallout()) << "the closed box came back as " << shownTitle();
            EXPECT_EQ (queue->getNumWaiting(), 0);

            if (! presenter->isShowingCallout())
            {
                // The queue still shows what comes next.
                queue->show ("Next", "The next message.", "Ok");
                EXPECT_EQ (shownTitle(), "Next");
                window->click (shownBox().confirmButton);
                pumpMessages (100);
                EXPECT_FALSE (presenter->isShowingCallout());
            }

            queue.reset();
            second.reset();
            presenter->hideCurrentCallout();
            pumpMessages (50);
        }
    }
}

// A box the program itself takes away (a logout hides whatever is shown) was
// not read: it goes back ahead of the waiting messages and is shown again
// when its turn comes, at once when nothing else is shown, else after that.
TEST_F (MessageBoxQueueTest, ABoxTheProgramHidesComesBackInItsTurn)
{
    struct Case { const char* name; std::function<void()> after; bool menuFirst; };

    const Case cases[] =
    {
        { "nothing else shown", [] {}, false },
        { "a menu shown next",  [&] { presenter->showCallout (makeContent (250, 120, "Menu").release(), nullptr); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        queue = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry);
        queue->show ("First", "The first message.", "Ok");
        queue->show ("Second", "The second message.", "Ok");
        ASSERT_EQ (shownTitle(), "First");

        EXPECT_TRUE (presenter->hideCurrentCallout());
        c.after();
        pumpMessages (100);

        if (c.menuFirst)
        {
            EXPECT_EQ (presenter->getContent()->getName(), "Menu");
            EXPECT_EQ (queue->getNumWaiting(), 2);
            window->clickAt ({ 5, 5 });
        }

        ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "First"; })) << "the hidden box was lost";
        EXPECT_EQ (queue->getNumWaiting(), 1);
        window->click (shownBox().confirmButton);

        ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "Second"; }));
        window->click (shownBox().confirmButton);
        pumpMessages (100);
        EXPECT_FALSE (presenter->isShowingCallout()) << "a box came twice";

        queue.reset();
    }
}

// A message that says what the box up now or one that waits says (title,
// text and button alike) would tell nothing new: it is not queued again, so
// a burst of the same failure is one box to close, not one per failure. One
// that differs in any of the three is queued. What the user has closed may
// come again; a box the program hid comes back once, however often its
// message came meanwhile.
TEST_F (MessageBoxQueueTest, AMessageAlreadyUpOrWaitingIsNotQueuedAgain)
{
    using Texts = std::array<const char*, 3>;
    const Texts first { "First", "The first message.", "Ok" };

    const auto send = [&] (const Texts& t) { queue->show (t[0], t[1], t[2]); };

    struct Case
    {
        const char* name;
        std::function<void()> run;              // with "First" up
        std::vector<juce::String> expected;     // the titles shown from then on, one after the other
    };

    const Case cases[] =
    {
        { "the same as the one up",
          [&] { send (first); send (first); },
          { "First" } },
        { "the same as one waiting",
          [&] { send ({ "Second", "The second message.", "Ok" }); send (first);
                send ({ "Second", "The second message.", "Ok" }); },
          { "First", "Second" } },
        { "another title, text or button",
          [&] { send ({ "Other", "The first message.", "Ok" }); send ({ "First", "Another message.", "Ok" });
                send ({ "First", "The first message.", "Close" }); },
          { "First", "Other", "First", "First" } },
        { "the same once the user closed it",
          [&] { window->click (shownBox().confirmButton); send (first); },
          { "First" } },
        { "the same after the program hid it, before and after its notice",
          [&] { presenter->hideCurrentCallout(); send (first); pumpMessages (50); send (first); },
          { "First" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        queue = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry);
        send (first);
        ASSERT_EQ (shownTitle(), "First");

        c.run();

        for (const auto& title : c.expected)
        {
            ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == title; })) << "waited for " << title << ", shown: " << shownTitle();
            auto* closing = queue->getShownBox();
            window->click (shownBox().confirmButton);
            ASSERT_TRUE (pumpUntil ([&] { return queue->getShownBox() != closing; }));
        }

        // The notice of the last close lets the next come, if any were left.
        pumpMessages (100);
        EXPECT_FALSE (presenter->isShowingCallout()) << "one more came: " << shownTitle();
        EXPECT_EQ (queue->getNumWaiting(), 0);

        queue.reset();
        presenter->hideCurrentCallout();
        pumpMessages (50);
    }
}

// A queue emptied because what it says no longer holds takes its box off the
// screen for good, drops what waits, and leaves another queue's box alone.
TEST_F (MessageBoxQueueTest, AClearedQueueTakesItsBoxAwayForGood)
{
    queue = std::make_unique<CV_MessageBoxQueue> (*presenter, *registry);
    CV_MessageBoxQueue other (*presenter, *registry);

    queue->show ("First", "The first message.", "Ok");
    queue->show ("Second", "The second message.", "Ok");
    ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "First"; }));

    queue->clear();
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (queue->getNumWaiting(), 0);
    pumpMessages (200);
    EXPECT_FALSE (presenter->isShowingCallout()) << "a cleared message came back";

    // Hidden by the program first (a logout), then cleared: it stays away too.
    queue->show ("Third", "The third message.", "Ok");
    ASSERT_TRUE (pumpUntil ([&] { return shownTitle() == "Third"; }));
    presenter->hideCurrentCallout();
    queue->clear();
    pumpMessages (200);
    EXPECT_FALSE (presenter->isShowingCallout());

    // Another queue's box is not this one's to take away.
    other.show ("Theirs", "Another message.", "Ok");
    ASSERT_TRUE (pumpUntil ([&] { return other.getShownBox() != nullptr; }));
    queue->clear();
    pumpMessages (100);
    EXPECT_NE (other.getShownBox(), nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
}
