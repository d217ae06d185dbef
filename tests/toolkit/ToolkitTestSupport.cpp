/*
 * Builds the shared test fixtures: themes, a theme registry, a focus window, a capturing logger,
 * and helpers for PNG files, pixels and file flags. allColourIds is the single list of colour ids.
 * makeTheme, makeBrightTheme and makeDarkTheme each fill a theme for that list, and makeRegistry
 * puts the bright and dark ones into a fresh registry. ThemedTest builds that registry on top of
 * the isolated folders and takes it down before them. The remaining helpers stand alone and keep
 * no state between calls.
 */
#include "ToolkitTestSupport.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "MessagePump.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace toolkittest
{

const juce::StringArray& allColourIds()
{
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so callers may hold the returned reference. makeBrightTheme and makeDarkTheme set exactly
    // these 21 ids, so a new id must be added in all three places.
    static const juce::StringArray ids
    {
        ThemeIds::windowBackgroundColour, ThemeIds::windowOutlineColour,
        ThemeIds::textButtonBackgroundColour, ThemeIds::textButtonTextColour,
        ThemeIds::toggleButtonOnBackgroundColour, ThemeIds::toggleButtonOffBackgroundColour,
        ThemeIds::toggleButtonOnTextColour, ThemeIds::toggleButtonOffTextColour,
        ThemeIds::toggleButtonOutlineColour, ThemeIds::hyperLinkButtonTextColour,
        ThemeIds::textEditorBackgroundColour, ThemeIds::textEditorOutlineColour,
        ThemeIds::textEditorTextColour, ThemeIds::textEditorEmptyTextColour,
        ThemeIds::labelMainColour, ThemeIds::labelSecondaryColour, ThemeIds::labelErrorColour,
        ThemeIds::calloutBoxBackgroundColour, ThemeIds::calloutBoxOutlineColour,
        ThemeIds::scrollbarsThumbColour, ThemeIds::scrollbarsBackgroundColour
    };

    return ids;
}

std::unique_ptr<CV_GraphicThemes::Theme> makeTheme (const juce::String& name, juce::Colour base)
{
    auto theme = std::make_unique<CV_GraphicThemes::Theme> (name);

    // Index i rotates the hue by i/50 of a full turn, so the 21 ids spread over 0 to 0.4 of the
    // circle. For example, id 10 gets the base hue turned by 0.2. Alpha is forced to 255 so that
    // every colour is opaque whatever the base's alpha.
    for (int i = 0; i < allColourIds().size(); ++i)
        theme->setColour (allColourIds()[i], base.withRotatedHue ((float) i / 50.0f).withAlpha ((juce::uint8) 255));

    return theme;
}

std::unique_ptr<CV_GraphicThemes::Theme> makeBrightTheme()
{
    auto theme = std::make_unique<CV_GraphicThemes::Theme> (ThemeIds::bright);
    theme->setColour (ThemeIds::windowBackgroundColour,          juce::Colour (0xfff4f5f7));
    theme->setColour (ThemeIds::windowOutlineColour,             juce::Colour (0xffd5d8dd));
    theme->setColour (ThemeIds::textButtonBackgroundColour,      juce::Colour (0xff1f9e8a));
    theme->setColour (ThemeIds::textButtonTextColour,            juce::Colour (0xffffffff));
    theme->setColour (ThemeIds::toggleButtonOnBackgroundColour,  juce::Colour (0xff1f9e8a));
    theme->setColour (ThemeIds::toggleButtonOffBackgroundColour, juce::Colour (0xffe3e6ea));
    theme->setColour (ThemeIds::toggleButtonOnTextColour,        juce::Colour (0xffffffff));
    theme->setColour (ThemeIds::toggleButtonOffTextColour,       juce::Colour (0xff1d2228));
    theme->setColour (ThemeIds::toggleButtonOutlineColour,       juce::Colour (0xffb9bec6));
    theme->setColour (ThemeIds::hyperLinkButtonTextColour,       juce::Colour (0xff1a73c7));
    theme->setColour (ThemeIds::textEditorBackgroundColour,      juce::Colour (0xffffffff));
    theme->setColour (ThemeIds::textEditorOutlineColour,         juce::Colour (0xffc4c8ce));
    theme->setColour (ThemeIds::textEditorTextColour,            juce::Colour (0xff1d2228));
    theme->setColour (ThemeIds::textEditorEmptyTextColour,       juce::Colour (0xff8a9099));
    theme->setColour (ThemeIds::labelMainColour,                 juce::Colour (0xff1d2228));
    theme->setColour (ThemeIds::labelSecondaryColour,            juce::Colour (0xff5f6670));
    theme->setColour (ThemeIds::labelErrorColour,                juce::Colour (0xffd93030));
    theme->setColour (ThemeIds::calloutBoxBackgroundColour,      juce::Colour (0xffffffff));
    theme->setColour (ThemeIds::calloutBoxOutlineColour,         juce::Colour (0x40000000));
    theme->setColour (ThemeIds::scrollbarsThumbColour,           juce::Colour (0xffaab0b8));
    theme->setColour (ThemeIds::scrollbarsBackgroundColour,      juce::Colour (0xffe9ebee));
    return theme;
}

std::unique_ptr<CV_GraphicThemes::Theme> makeDarkTheme()
{
    auto theme = std::make_unique<CV_GraphicThemes::Theme> (ThemeIds::dark);
    theme->setColour (ThemeIds::windowBackgroundColour,          juce::Colour (0xff1f2328));
    theme->setColour (ThemeIds::windowOutlineColour,             juce::Colour (0xff3a4048));
    theme->setColour (ThemeIds::textButtonBackgroundColour,      juce::Colour (0xff26b39c));
    theme->setColour (ThemeIds::textButtonTextColour,            juce::Colour (0xff101316));
    theme->setColour (ThemeIds::toggleButtonOnBackgroundColour,  juce::Colour (0xff26b39c));
    theme->setColour (ThemeIds::toggleButtonOffBackgroundColour, juce::Colour (0xff343a42));
    theme->setColour (ThemeIds::toggleButtonOnTextColour,        juce::Colour (0xff101316));
    theme->setColour (ThemeIds::toggleButtonOffTextColour,       juce::Colour (0xffe8eaed));
    theme->setColour (ThemeIds::toggleButtonOutlineColour,       juce::Colour (0xff4a525c));
    theme->setColour (ThemeIds::hyperLinkButtonTextColour,       juce::Colour (0xff6cb4ff));
    theme->setColour (ThemeIds::textEditorBackgroundColour,      juce::Colour (0xff2a2f36));
    theme->setColour (ThemeIds::textEditorOutlineColour,         juce::Colour (0xff454c55));
    theme->setColour (ThemeIds::textEditorTextColour,            juce::Colour (0xffe8eaed));
    theme->setColour (ThemeIds::textEditorEmptyTextColour,       juce::Colour (0xff7d848e));
    theme->setColour (ThemeIds::labelMainColour,                 juce::Colour (0xffe8eaed));
    theme->setColour (ThemeIds::labelSecondaryColour,            juce::Colour (0xffa3aab3));
    theme->setColour (ThemeIds::labelErrorColour,                juce::Colour (0xffff6b6b));
    theme->setColour (ThemeIds::calloutBoxBackgroundColour,      juce::Colour (0xff2a2f36));
    theme->setColour (ThemeIds::calloutBoxOutlineColour,         juce::Colour (0x80000000));
    theme->setColour (ThemeIds::scrollbarsThumbColour,           juce::Colour (0xff59616b));
    theme->setColour (ThemeIds::scrollbarsBackgroundColour,      juce::Colour (0xff262b31));
    return theme;
}

std::unique_ptr<CV_GraphicThemes> makeRegistry (const juce::File& imagesCacheFolder, const juce::File& languagesFolder)
{
    // No theme is made current here; fixtures such as WidgetTest pick one afterwards with
    // setTheme.
    auto registry = std::make_unique<CV_GraphicThemes> (imagesCacheFolder, languagesFolder);
    registry->addTheme (makeBrightTheme());
    registry->addTheme (makeDarkTheme());
    return registry;
}

//==============================================================================
void ThemedTest::SetUp()
{
    // The base SetUp must run first because it provides home, which both folders below are derived
    // from.
    IsolatedFolders::SetUp();
    cacheFolder = home.getChildFile ("cache");
    registry = makeRegistry (cacheFolder, home.getChildFile ("Languages"));
}

void ThemedTest::TearDown()
{
    // The registry is dropped while its cache and Languages folders still exist, because the base
    // TearDown removes them.
    registry.reset();
    IsolatedFolders::TearDown();
}

//==============================================================================
FocusWindow::FocusWindow (CV_GraphicThemes& registry, juce::LookAndFeel* lookAndFeel)
    : CV_Component ("Window", registry),
      field ("Field", registry),
      other ("Other", registry)
{
    // The look-and-feel is set before the fields are added, so they inherit it as soon as they
    // join the window. Both fields lie inside the 300 by 120 window, at x 20 to 120 and 160 to
    // 260, with a 40-pixel gap between them.
    setLookAndFeel (lookAndFeel);
    setBounds (20, 20, 300, 120);
    field.setBounds (20, 20, 100, 60);
    other.setBounds (160, 20, 100, 60);
    addAndMakeVisible (field);
    addAndMakeVisible (other);
    CV_setAccessibility (field, true, "A field");
    CV_setAccessibility (other, true, "Another field");

    addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    setVisible (true);
    // Passing true asks for focus as well, so later focus moves start from a window that is active
    // on the display.
    toFront (true);
}

FocusWindow::~FocusWindow()
{
    // The look-and-feel is cleared after leaving the desktop, so the window keeps no pointer to a
    // look-and-feel that the caller may destroy after it.
    removeFromDesktop();
    setLookAndFeel (nullptr);
}

bool FocusWindow::giveFocusTo (juce::Component& component)
{
    // On a real display, focus arrives through the event loop rather than immediately, so messages
    // are pumped until it shows. Passing false to hasKeyboardFocus means the component itself must
    // hold focus; a focused child does not count.
    component.grabKeyboardFocus();
    return testsupport::pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 3000);
}

//==============================================================================
CapturingLogger::CapturingLogger() : previous (juce::Logger::getCurrentLogger())
{
    // The previous logger is remembered so the destructor can restore it. Nested capturing loggers
    // must therefore be destroyed in the reverse order of their creation.
    juce::Logger::setCurrentLogger (this);
}

CapturingLogger::~CapturingLogger()
{
    juce::Logger::setCurrentLogger (previous);
}

void CapturingLogger::logMessage (const juce::String& message)
{
    // Logging can happen on any thread, so additions to lines and reads of it all take the same
    // lock.
    const juce::ScopedLock sl (lock);
    lines.add (message);
}

juce::StringArray CapturingLogger::getLines() const
{
    const juce::ScopedLock sl (lock);
    // A copy is returned under the lock, so the caller can iterate it while other threads keep
    // logging.
    return lines;
}

int CapturingLogger::count (const juce::String& line) const
{
    const juce::ScopedLock sl (lock);
    int n = 0;

    // Only whole lines that match exactly are counted, so a line that merely contains the text
    // does not match. The result is 0 when nothing matches or nothing was logged.
    for (const auto& l : lines)
        n += (l == line) ? 1 : 0;

    return n;
}

//==============================================================================
juce::MemoryBlock makePng (int width, int height, juce::Colour colour)
{
    // Image::clear replaces pixels rather than blending, so the PNG keeps the colour's own alpha.
    // A colour with alpha 0 therefore gives a fully transparent picture.
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

bool writePng (const juce::File& file, int width, int height, juce::Colour colour)
{
    const auto png = makePng (width, height, colour);
    return file.replaceWithData (png.getData(), png.getSize());
}

juce::Rectangle<int> opaqueBounds (const juce::Image& image, juce::uint8 alphaThreshold)
{
    // left and top start past the last pixel and right and bottom start at -1, so the first
    // qualifying pixel sets all four. For example, a single pixel above the threshold at (3, 5)
    // yields {3, 5, 1, 1}.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The comparison is strict, so the default threshold of 0 counts any pixel that is not
            // fully transparent.
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    }

    // right stays at -1 only when no pixel qualified; that case returns an empty rectangle.
    if (right < 0)
        return {};

    return { left, top, right - left + 1, bottom - top + 1 };
}

//==============================================================================
void writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the old screenshot is deleted first to make
    // the new PNG replace it.
    file.deleteFile();
    {
        // The inner scope closes the stream before the function returns. A failing ASSERT_TRUE
        // returns from this function only, not from the calling test.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

bool setImmutable (const juce::File& file, bool immutable)
{
    // A read-only open is enough for the flag ioctls. O_NONBLOCK keeps the open from waiting when
    // the path is a FIFO or a device.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

    if (fd < 0)
        return false;

    int flags = 0;
    bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (ok)
    {
        // Only the immutable bit changes; every other flag read from the file is written back as
        // it was. Setting the flag normally needs CAP_LINUX_IMMUTABLE, and the ioctl fails on file
        // systems without these flags, so either case returns false.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (fd);
    return ok;
}

} // namespace toolkittest
