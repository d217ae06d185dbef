/*
    What the product row's tests share: isolated folders with a theme
    registry and the application look-and-feel ("Bright" current), catalogue
    products built from item XML as the backend sends them, a window that
    holds views under the look-and-feel for snapshots, and screenshots
    written beside the test program, and installer reports delivered to a
    row by name.
*/
#pragma once

#include "AppTestPictures.h"
#include "CVQ_LookAndFeel.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "Product.h"
#include "ProductsInstallerManager.h"

#include <gtest/gtest.h>

namespace rowtest
{

/** The product a row (or its details panel) is built with: the fields of
    its catalogue item, whose empty texts are left out of the XML, and the
    state the Manager would have found for it.
*/
struct RowProduct
{
    int id = 1;
    juce::String name = "Product";
    juce::String version = "1.2.0";
    juce::String shortDescription = "A short description";
    juce::String iconUrl;
    bool isFree = false;
    Product::InstallStatus status = Product::InstallStatus::notInstalled;
    bool upgraded = false;
};

Product::Ptr makeProduct (const RowProduct& spec);

/** One installer report, as the installer manager would deliver it. The
    kinds are the listener's entries: "waiting", "postponed", "invalid",
    "cancelled", "started", "finished", "progress", "installStarted",
    "installFinished", "uninstallStarted" and "uninstallFinished".
*/
struct Report
{
    const char* kind;
    float progress = 0.0f;
    bool success = true;
};

/** Calls the listener's entry for the report on the calling thread; an
    unknown kind fails the test.
*/
void deliver (ProductsInstallerManager::Listener& listener, Product* product, const Report& report);

/** Isolated folders, a registry with its images cache in "cache" under the
    test's home, and the application look-and-feel that defines the themes.
*/
class RowTestBase : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Pumps the message loop until the condition holds (up to 10 s). */
    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return testsupport::pumpUntil (condition, timeoutMs);
    }

    /** Lets posted calls and asynchronous updates run. */
    static void settle()                                { testsupport::pumpMessages (50); }

    std::unique_ptr<CV_GraphicThemes> registry;
    std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
};

/** A plain holder that draws its children under the look-and-feel. */
class Holder : public juce::Component
{
public:
    explicit Holder (juce::LookAndFeel& laf)            { setLookAndFeel (&laf); }
    ~Holder() override                                  { setLookAndFeel (nullptr); }
};

using apptest::makePng;
using apptest::near;
using apptest::writeScreenshot;

} // namespace rowtest

namespace juce
{
    inline void PrintTo (const Colour& colour, std::ostream* os)        { *os << colour.toDisplayString (true); }
    inline void PrintTo (const Rectangle<int>& area, std::ostream* os)  { *os << area.toString(); }
}
