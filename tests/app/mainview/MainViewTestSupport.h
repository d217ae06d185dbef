/*
    A small stand-in for the main component, for the product page's tests:
    a fake backend on loopback, a Manager pointed at it, the application's
    themes and look-and-feel, a window on the desktop holding the page frame
    with the product page, the call-out presenter over it, and a
    navigation that only records what it was asked for.

    Catalogues are written as tables of families and products and served by
    the fake backend; version files stand for installed products.
*/
#pragma once

#include "CVQ_LookAndFeel.h"
#include "CVQ_MainView.h"
#include "CVQ_MainViewController.h"
#include "CVQ_ProductRow.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "Manager.h"
#include "MessagePump.h"
#include "RecordingNavigation.h"

#include <gtest/gtest.h>

namespace mainviewtest
{

using apptest::RecordingNavigation;

struct FamilySpec
{
    juce::String name;
    int ordering = 0;
};

/** One product item of the lists the fake backend serves; its product
    code is codeOf (id).
*/
struct CatalogueItem
{
    int id = 0;
    juce::String name;
    juce::String family;
    int ordering = 0;
    bool discontinued = false;
    juce::String version = "1.0.0";
    int build = 1;
};

juce::String familiesReply (const std::vector<FamilySpec>& families);
juce::String productsReply (const std::vector<CatalogueItem>& products);

/** The product code the tables give a product: "T" and its id. */
juce::String codeOf (int id);

//==============================================================================
/** Counts the Manager's reports of a new catalogue; message thread. */
class CatalogueCounter : public Manager::Listener
{
public:
    void productAdded (Product*) override
    {
        ++catalogues;

        // Heard before the controller: what is posted here runs right after
        // the controller's own handling, before anything it posts itself.
        if (afterController != nullptr)
            juce::MessageManager::callAsync (afterController);
    }

    int catalogues = 0;
    std::function<void()> afterController;
};

//==============================================================================
class ProductPageTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Serves the catalogue, with no access checks (no login needed). */
    void serve (const std::vector<FamilySpec>& families,
                const std::vector<CatalogueItem>& owned,
                const std::vector<CatalogueItem>& free = {});

    /** Builds the Manager, the page and its controller. */
    void buildPage();

    /** Takes down what buildPage() built, as the program's end does: a
        download is cancelled, an installer that runs is left running.
    */
    void closePage();

    /** Refreshes through the controller and waits for the new list. */
    bool refreshAndWait();

    /** Logs in as the demo user and waits for the list. */
    bool logInAndWait();

    /** The list from the top: "# title" for a header, the product's name for a row. */
    juce::StringArray listLines() const;

    CVQ_ProductRow* findRow (const juce::String& productName) const;

    /** Marks the product installed in that version and build. */
    void writeVersionFile (const juce::String& code, const juce::String& version, int build,
                           const juce::String& folder = "Installed Product");

    void setWelcomePage (bool shown);
    void setExcludeFree (bool exclude);

    /** The rows' polls run this often, so that installs end quickly. */
    void setRowPollIntervals (int milliseconds);

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return testsupport::pumpUntil (condition, timeoutMs);
    }

    std::unique_ptr<fakebackend::FakeBackend> backend;
    juce::File openedRecord;   // what the stand-in opener was asked to open
    std::unique_ptr<Manager> manager;
    std::unique_ptr<CV_GraphicThemes> themes;
    std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<CV_CalloutPresenter> presenter;
    std::unique_ptr<CV_PageFrame> pageFrame;
    std::unique_ptr<CVQ_MainView> view;
    RecordingNavigation navigation;
    CatalogueCounter counter;
    CVQ_MainViewController::Ptr controller;
};

} // namespace mainviewtest
