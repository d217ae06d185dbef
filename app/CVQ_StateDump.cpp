#include "CVQ_StateDump.h"

#include "CVQ_ProductRow.h"
#include "CV_FormattedText.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "FolderHandle.h"
#include "MainComponent.h"


namespace
{
    juce::var toVar (juce::Rectangle<int> r)
    {
        return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    }

    /** The text a control shows, as far as one can be read; never an editor's. */
    juce::String getShownText (juce::Component& c)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return label->getText();

        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return button->getButtonText();

        if (auto* text = dynamic_cast<CV_FormattedText*> (&c))
            return text->attributedText.getText();

        return {};
    }

    bool isInteresting (juce::Component& c)
    {
        return dynamic_cast<juce::Label*> (&c) != nullptr
            || dynamic_cast<juce::Button*> (&c) != nullptr
            || dynamic_cast<CV_FormattedText*> (&c) != nullptr
            || dynamic_cast<juce::TextEditor*> (&c) != nullptr;
    }

    /** Every showing control under the component, in z-order from the back,
        with its screen area; product rows, and the component `skipped`, are
        left to their own entries.
    */
    void addControls (juce::Component& parent, juce::Array<juce::var>& controls, const juce::Component* skipped = nullptr)
    {
        for (auto* child : parent.getChildren())
        {
            if (! child->isShowing() || child == skipped || dynamic_cast<CVQ_ProductRow*> (child) != nullptr)
                continue;

            if (isInteresting (*child))
            {
                auto* control = new juce::DynamicObject();
                control->setProperty ("name", child->getName());
                control->setProperty ("text", getShownText (*child));
                control->setProperty ("bounds", toVar (child->getScreenBounds()));
                control->setProperty ("enabled", child->isEnabled());

                if (auto* button = dynamic_cast<juce::Button*> (child))
                    control->setProperty ("on", button->getToggleState());

                if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    control->setProperty ("empty", editor->isEmpty());

                controls.add (juce::var (control));
            }

            // An editor's own children are its caret and text holder.
            if (dynamic_cast<juce::TextEditor*> (child) == nullptr)
                addControls (*child, controls, skipped);
        }
    }

    /** The page the window shows, read from the pages themselves: a change
        of reachability sets its flags at once but shows its page only at the
        layout posted after it, and a page named before then would have none
        of its controls in the same description.
    */
    juce::String getPageName (MainComponent& mc)
    {
        if (mc.offlinePage.isShowing())
            return "offline";

        if (! mc.pageFrame.isShowing())
            return "none";

        const auto* content = mc.pageFrame.getContent();

        if (content == &mc.splashScreen)
            return mc.splashScreen.titleText.attributedText.getText() == MainComponent::checkingConnectionText
                       ? "checking" : "splash";

        if (content == &mc.loginView)       return "login";
        if (content == &mc.mainView)        return "main";
        return "none";
    }

    juce::String getPhaseName (CVQ_ProductRow::Phase phase)
    {
        switch (phase)
        {
            case CVQ_ProductRow::Phase::idle:           return "idle";
            case CVQ_ProductRow::Phase::waiting:        return "waiting";
            case CVQ_ProductRow::Phase::downloading:    return "downloading";
            case CVQ_ProductRow::Phase::downloadEnded:  return "downloadEnded";
            case CVQ_ProductRow::Phase::installing:     return "installing";
            case CVQ_ProductRow::Phase::uninstalling:   return "uninstalling";
        }

        return {};
    }
}

std::unique_ptr<CVQ_StateDump> CVQ_StateDump::createIfRequested (MainComponent& owner)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;

    return std::make_unique<CVQ_StateDump> (owner, juce::File (path));
}

CVQ_StateDump::CVQ_StateDump (MainComponent& o, const juce::File& f)
    : owner (o), file (f), folder (platform::FolderHandle::open (f.getParentDirectory()))
{
    startTimer (intervalMs);
}

CVQ_StateDump::~CVQ_StateDump()
{
    stopTimer();
}

juce::var CVQ_StateDump::describe() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& mc = owner;
    auto* state = new juce::DynamicObject();
    const juce::var result (state);

    state->setProperty ("page", getPageName (mc));
    state->setProperty ("window", toVar (mc.getScreenBounds()));
    state->setProperty ("theme", mc.themes.getCurrentThemeName());
    state->setProperty ("splashText", mc.splashScreen.titleText.attributedText.getText());
    state->setProperty ("loginError", mc.loginView.getErrorMessage());
    state->setProperty ("header", mc.pageFrame.getHeader() == &mc.header && mc.header.isShowing());
    state->setProperty ("userName", mc.header.userNameLabel.getText());

    // The menu.
    state->setProperty ("sidePanel", mc.pageFrame.getSidePanelPosition());
    state->setProperty ("menuOpen", mc.pageFrame.isSidePanelShown() && mc.pageFrame.getSidePanel() == &mc.mainMenu);
    state->setProperty ("menuTitle", mc.mainMenu.header.titleLabel.getText());
    state->setProperty ("menuSliding", mc.mainMenu.stackPanel.carousel.isAnimating());
    juce::Array<juce::var> pageTitles;

    for (const auto& title : mc.mainMenuController.getPageTitles())
        pageTitles.add (title);

    state->setProperty ("menuPages", pageTitles);

    // The product page.
    state->setProperty ("fetching", mc.mainView.isFetching);
    juce::Array<juce::var> rows, headers;
    const auto listArea = mc.mainView.list.getScreenBounds();

    for (auto* item : mc.mainView.list.getItems())
    {
        auto* content = item->getContent();

        if (auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (content))
        {
            headers.add (header->getText());
            continue;
        }

        auto* row = dynamic_cast<CVQ_ProductRow*> (content);

        if (row == nullptr || row->getProduct() == nullptr)
            continue;

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", row->getProduct()->getName());
        entry->setProperty ("status", row->getStatusText());
        entry->setProperty ("phase", getPhaseName (row->getPhase()));
        entry->setProperty ("busy", row->isBusy());
        entry->setProperty ("visible", row->isShowing() && listArea.intersects (row->getScreenBounds()));
        entry->setProperty ("bounds", toVar (row->getScreenBounds()));

        juce::Array<juce::var> controls;
        addControls (*row, controls);
        entry->setProperty ("controls", controls);
        rows.add (juce::var (entry));
    }

    state->setProperty ("rows", rows);
    state->setProperty ("headers", headers);

    // A call-out over everything.
    auto* callout = new juce::DynamicObject();
    callout->setProperty ("shown", mc.calloutPresenter.isShowingCallout());
    juce::Array<juce::var> calloutControls;

    if (auto* box = mc.calloutPresenter.getShownComponent())
        addControls (*box, calloutControls);

    callout->setProperty ("controls", calloutControls);
    state->setProperty ("callout", juce::var (callout));

    // Everything else that shows, outside the product rows and the call-out.
    juce::Array<juce::var> controls;
    addControls (mc, controls, mc.calloutPresenter.getShownComponent());
    state->setProperty ("controls", controls);

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    state->setProperty ("focus", focused != nullptr ? focused->getName() : juce::String());

    return result;
}

void CVQ_StateDump::update()
{
    auto description = describe();
    description.getDynamicObject()->setProperty ("beat", ++ticks / (1000 / intervalMs));
    const auto text = juce::JSON::toString (description);

    if (text == lastWritten)
        return;

    // Written here rather than by the framework, whose writers let a short
    // write (a full disk) pass: a description cut short must never take the
    // place of a whole one, which a test reads as it stands. Not synced:
    // it describes this run only, and is rewritten ten times a second. The
    // file beside is made new, never written through what has its name (a
    // hard link left there), and renamed over the last one in one step, so
    // that a reader finds either it or the new one, never no file: the
    // framework's moveFileTo() deletes the target first, and its
    // replaceFileIn() does so too when the rename fails, to copy the file in
    // its place.
    const auto name = file.getFileName().toStdString();
    const auto temporary = name + ".new";
    const auto utf8 = text.toStdString();

    folder.removeUnlessFolder (temporary);

    if (! folder.writeNewFile (temporary, utf8.data(), utf8.size(), 0644, platform::FolderHandle::Sync::no))
        return;

    if (folder.rename (temporary, name))
        lastWritten = text;
    else
        folder.removeUnlessFolder (temporary);
}
