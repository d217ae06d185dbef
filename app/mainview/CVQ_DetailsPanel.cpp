#include "CVQ_DetailsPanel.h"

#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"

#include <cmath>

namespace
{
    bool isFraction (float progress) noexcept
    {
        return progress >= 0.0f && progress <= 1.0f;   // false for NaN
    }

    bool differs (float a, float b) noexcept
    {
        return std::isnan (a) || std::isnan (b) || a != b;
    }
}

CVQ_DetailsPanel::CVQ_DetailsPanel (Product::Ptr productToShow, CV_GraphicThemes& registry)
    : CV_Component ("Product Details Panel", registry),
      product (std::move (productToShow)),
      icon ("Product Icon"),
      nameText ("Product Name", registry),
      descriptionText ("Product Description", registry),
      statusLabel ("Product Status", registry),
      progressText ("Progression", registry)
{
    nameText.setJustification (juce::Justification::bottomLeft);
    descriptionText.setJustification (juce::Justification::centredLeft);
    statusLabel.setJustification (juce::Justification::centredLeft);
    progressText.setJustification (juce::Justification::centredRight);

    mainColour = themes.getColour (ThemeIds::labelMainColour);

    if (product != nullptr)
        loadPicture();

    requestRefresh();
}

CVQ_DetailsPanel::~CVQ_DetailsPanel()
{
    cancelPendingUpdate();
}

//==============================================================================
juce::String CVQ_DetailsPanel::getCacheName (const Product& p)
{
    return juce::String (p.getId()) + "_" + p.getVersion().toString (false).removeCharacters (".");
}

juce::String CVQ_DetailsPanel::formatPercentage (float progress)
{
    if (! isFraction (progress))
        return {};

    // Rounded half to even, the default rounding mode.
    return juce::String ((int) std::nearbyint ((double) progress * 100.0)) + "%";
}

int CVQ_DetailsPanel::getFillWidth (int barWidth, float progress)
{
    if (! isFraction (progress))
        return 0;

    return juce::jmax (0, (int) ((float) barWidth * progress));
}

int CVQ_DetailsPanel::getPictureSide()
{
    auto scale = 1.0;

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = juce::jmax (1.0, display->scale);

    return juce::roundToInt (iconSide * scale);
}

juce::Image CVQ_DetailsPanel::fitToIcon (const juce::Image& picture)
{
    // A list of two thousand products keeps two thousand pictures: each is
    // kept at the size it is shown, not at the size it was sent.
    const auto side = getPictureSide();

    if (! picture.isValid() || (picture.getWidth() <= side && picture.getHeight() <= side))
        return picture;

    return picture.rescaled (side, side, juce::Graphics::highResamplingQuality);
}

juce::Image CVQ_DetailsPanel::getCachedPicture (CV_ImagesCache& cache, const juce::String& name)
{
    if (! cache.contains (name))
        return {};

    // A list refresh builds every row again: the pictures decoded for the
    // rows it replaced are taken from memory instead of being read and
    // decoded once more. The file's time tells a picture fetched anew.
    const auto file = cache.getTargetFile (name, "jpg");

    if (! file.existsAsFile())
        return fitToIcon (cache.getImage (name, "jpg"));

    const auto key = (file.getFullPathName() + "@" + juce::String (file.getLastModificationTime().toMilliseconds())
                       + "@" + juce::String (getPictureSide())).hashCode64();

    // Shown from memory, the picture still counts as used: the cache keeps
    // the pictures used last.
    if (auto image = juce::ImageCache::getFromHashCode (key); image.isValid())
    {
        cache.markUsed (name);
        return image;
    }

    auto image = fitToIcon (cache.getImage (name, "jpg"));

    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);

    return image;
}

void CVQ_DetailsPanel::loadPicture()
{
    const auto name = getCacheName (*product);
    const auto url = product->getIconUrl();
    auto picture = getCachedPicture (themes.imagesCache, name);

    // Only http and https pictures are fetched; one cached earlier still shows.
    if (! picture.isValid() && CV_ImagesCache::isFetchable (url))
    {
        // Called on the message thread, and only while this panel exists.
        picture = getImageFromCacheOrUrl (themes, name, url, "jpg", *this,
                                          [this] (const juce::Image& arrived) { icon.setImage (fitToIcon (arrived)); });
    }

    icon.setImage (fitToIcon (picture));
}

//==============================================================================
// The row sets its status on every progress report: only a change rebuilds the texts.
void CVQ_DetailsPanel::setStatusText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (stateLock);

        if (state.statusText == text)
            return;

        state.statusText = text;
        refreshPending = true;
    }

    triggerAsyncUpdate();
}

void CVQ_DetailsPanel::setStatusColour (juce::Colour colour)
{
    {
        const juce::ScopedLock sl (stateLock);

        if (state.statusColour == colour)
            return;

        state.statusColour = colour;
        refreshPending = true;
    }

    triggerAsyncUpdate();
}

void CVQ_DetailsPanel::setUpdatingFlag (bool updating, float progress, bool waiting)
{
    {
        const juce::ScopedLock sl (stateLock);

        if (state.waiting != waiting)
        {
            state.waiting = waiting;
            refreshPending = true;
        }

        setFlagLocked (state.updating, state.updateProgress, updating, progress, false);
    }

    triggerAsyncUpdate();
}

void CVQ_DetailsPanel::setInstallingFlag (bool installing, float progress)
{
    {
        const juce::ScopedLock sl (stateLock);
        setFlagLocked (state.installing, state.installProgress, installing, progress, true);
    }

    triggerAsyncUpdate();
}

void CVQ_DetailsPanel::setFlagLocked (bool& flag, float& flagProgress, bool newFlag, float progress, bool fromInstalling)
{
    const auto switched = flag != newFlag;

    if (! switched && ! differs (progress, flagProgress))
        return;

    // A switch takes the new figure too: a new download starts from its own
    // figure, not the last one's.
    flag = newFlag;
    flagProgress = progress;
    refreshPending = refreshPending || switched;
    percentagePending = true;
    percentageFromInstalling = fromInstalling;
}

CVQ_DetailsPanel::State CVQ_DetailsPanel::readState() const
{
    const juce::ScopedLock sl (stateLock);
    return state;
}

bool CVQ_DetailsPanel::isWaiting() const            { return readState().waiting; }
bool CVQ_DetailsPanel::isUpdating() const           { return readState().updating; }
bool CVQ_DetailsPanel::isInstalling() const         { return readState().installing; }
float CVQ_DetailsPanel::getUpdateProgress() const   { return readState().updateProgress; }
float CVQ_DetailsPanel::getInstallProgress() const  { return readState().installProgress; }
juce::String CVQ_DetailsPanel::getStatusText() const { return readState().statusText; }
juce::Colour CVQ_DetailsPanel::getStatusColour() const { return readState().statusColour; }

void CVQ_DetailsPanel::requestRefresh()
{
    {
        const juce::ScopedLock sl (stateLock);
        refreshPending = true;
    }

    triggerAsyncUpdate();
}

void CVQ_DetailsPanel::handleAsyncUpdate()
{
    bool doRefresh = false, doPercentage = false;

    {
        const juce::ScopedLock sl (stateLock);
        std::swap (doRefresh, refreshPending);
        std::swap (doPercentage, percentagePending);
    }

    if (doRefresh)
        refresh();

    if (doPercentage)
        updatePercentage();
}

void CVQ_DetailsPanel::updatePercentage()
{
    JUCE_ASSERT_MESSAGE_THREAD

    float progress = 0.0f;

    {
        const juce::ScopedLock sl (stateLock);
        progress = percentageFromInstalling ? state.installProgress : state.updateProgress;
    }

    const auto text = formatPercentage (progress);

    if (text.isEmpty())
        progressText.setText ({});
    else
        progressText.setText ({ CV_FormattedText::TextInfo (text, mainColour.withAlpha ((juce::uint8) 153),
                                                            CV_Fonts::getFont (20.0f, CV_Fonts::regular)) });

    repaint();
}

//==============================================================================
void CVQ_DetailsPanel::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto current = readState();

    setComponentsVisible (true, { &icon, &nameText, &statusLabel });
    setComponentsVisible (! (current.waiting || current.updating || current.installing), { &descriptionText });
    setComponentsVisible (current.updating, { &progressText });

    if (product != nullptr)
    {
        statusLabel.setText ({ CV_FormattedText::TextInfo (current.statusText,
                                                           mainColour.withAlpha ((juce::uint8) 153),
                                                           CV_Fonts::getFont (20.0f, CV_Fonts::bold)) });
    }

    progressText.setTextColour (mainColour.withAlpha ((juce::uint8) 153));

    // The name and the description are set by the layout, which knows their widths.
    resized();
    repaint();
}

juce::String CVQ_DetailsPanel::fitToWidth (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;

    // The longest start of the text that fits with the ellipsis after it.
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    auto cut = [&] (int length) { return text.substring (0, length).trimEnd() + ellipsis; };
    int fits = 0, tooLong = text.length();

    while (tooLong - fits > 1)
    {
        const auto length = (fits + tooLong) / 2;

        if (font.getStringWidthFloat (cut (length)) <= width)
            fits = length;
        else
            tooLong = length;
    }

    return cut (fits);
}

void CVQ_DetailsPanel::showOneLineTexts()
{
    // A panel not laid out yet shows nothing: its texts wait for their
    // width, and are only set again when it or the colour changes.
    const juce::Point<int> widths (nameText.getWidth(), progressBarArea.getWidth());

    if (product == nullptr || widths.x <= 0 || (widths == textWidths && mainColour == textColour))
        return;

    // Each on one line, whatever the width: a text that wrapped in its box
    // would lose lines above and below it, the name (aligned to the box's
    // bottom) its start. Each is cut at its end instead, and the version
    // stays whole. A pixel is left over, as the layout rounds.
    const auto nameFont = CV_Fonts::getFont (23.0f, CV_Fonts::bold);
    const auto versionFont = CV_Fonts::getFont (23.0f, CV_Fonts::regular);
    const auto descriptionFont = CV_Fonts::getFont (16.0f, CV_Fonts::regular);
    const auto version = product->getVersion().toString (true);

    const auto nameWidth = (float) nameText.getWidth() - versionFont.getStringWidthFloat (version)
                         - nameFont.getStringWidthFloat (" ") - 1.0f;
    const auto name = fitToWidth (product->getName(), nameFont, nameWidth);
    const auto description = fitToWidth (product->getShortDescription(), descriptionFont, (float) widths.y - 1.0f);

    textWidths = widths;
    textColour = mainColour;
    nameText.setText ({ CV_FormattedText::TextInfo (name + " ", mainColour, nameFont),
                        CV_FormattedText::TextInfo (version + " ", mainColour, versionFont) });
    descriptionText.setText ({ CV_FormattedText::TextInfo (description, mainColour.withAlpha ((juce::uint8) 178),
                                                           descriptionFont) });
}

void CVQ_DetailsPanel::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    mainColour = newTheme != nullptr ? newTheme->getColour (ThemeIds::labelMainColour)
                                     : juce::Colour (0x00000000);
    requestRefresh();
}

void CVQ_DetailsPanel::resized()
{
    auto area = getLocalBounds();

    if (icon.getParentComponent() == this)
        icon.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), area.getHeight())));

    area.removeFromLeft (juce::jmin (20, area.getWidth()));
    area.removeFromTop (juce::jmin (5, area.getHeight()));

    const auto rowHeight = (int) ((float) area.getHeight() * 0.33f);

    const auto nameArea = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));

    if (nameText.getParentComponent() == this)
        nameText.setBounds (nameArea);

    progressBarArea = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));

    if (descriptionText.getParentComponent() == this)
        descriptionText.setBounds (progressBarArea);

    showOneLineTexts();

    if (statusLabel.getParentComponent() == this)
    {
        auto statusRow = area.removeFromBottom (juce::jmin (rowHeight, area.getHeight()));
        statusDotArea = statusRow.removeFromLeft (juce::jmin (statusRow.getHeight(), statusRow.getWidth()));
        statusLabel.setBounds (statusRow);

        if (progressText.getParentComponent() == this)
            progressText.setBounds (statusRow);
    }
}

void CVQ_DetailsPanel::paint (juce::Graphics& g)
{
    // No background: the row's shows through.
    const auto current = readState();

    if (statusLabel.getParentComponent() == this)
    {
        g.setColour (current.statusColour);
        g.fillEllipse ((float) (statusDotArea.getX() + (statusDotArea.getWidth() - 12) / 2),
                       (float) (statusDotArea.getY() + (statusDotArea.getHeight() - 12) / 2),
                       12.0f, 12.0f);
    }

    if (current.updating || current.installing)
    {
        const juce::Rectangle<int> track (progressBarArea.getX(),
                                          progressBarArea.getY() + (progressBarArea.getHeight() - 8) / 2,
                                          progressBarArea.getWidth(), 8);

        g.setColour (themes.getColour (ThemeIds::textEditorBackgroundColour).darker (0.4f));
        g.fillRect (track);

        g.setColour (current.statusColour);

        if (current.updating)
            g.fillRect (track.withWidth (getFillWidth (track.getWidth(), current.updateProgress)));

        if (current.installing)
            g.fillRect (track.withWidth (getFillWidth (track.getWidth(), current.installProgress)));
    }
}
