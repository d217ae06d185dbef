/*
    The left part of a product row: the product's picture, its name and
    version, its short description, a status dot with the status text and,
    while a download runs, a progress bar with a percentage.

    It holds no product logic: the row tells it what to show. The four
    setters may be called from any thread; they store under a lock and
    reach the screen through one asynchronous update on the message thread,
    so a burst of progress reports shows the latest value once.

    The name with its version, and the description, each keep to one line:
    where the row is too narrow they are cut at their end with an ellipsis,
    and the version always shows whole.

    The picture comes from the images cache: at once when it is cached,
    otherwise it is queued for download (http and https addresses only)
    and shown when it arrives. Nothing here reads the network.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_ImageComponent.h"
#include "Product.h"

class CVQ_DetailsPanel : public CV_Component,
                         private juce::AsyncUpdater
{
public:
    /** The product may be null: the panel then shows no texts and no picture. */
    CVQ_DetailsPanel (Product::Ptr product, CV_GraphicThemes& themes);
    ~CVQ_DetailsPanel() override;

    //==============================================================================
    /** Any thread. */
    void setStatusText (const juce::String& text);
    /** Any thread. */
    void setStatusColour (juce::Colour colour);

    /** Any thread. Shows or hides the download's bar and percentage, and hides
        the description while updating or waiting. A progress outside 0 to 1
        (or NaN) fills nothing and shows no percentage.
    */
    void setUpdatingFlag (bool updating, float progress, bool waiting);

    /** Any thread. Shows or hides the installation's bar (the row passes a
        negative progress: an empty track).
    */
    void setInstallingFlag (bool installing, float progress);

    //==============================================================================
    /** Shows what the flags call for and sets the texts; message thread. */
    void refresh() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** Message thread: the texts take the new theme's main label colour. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    //==============================================================================
    /** The picture's base name in the images cache: the product id, "_" and
        the version's three numbers without dots (product 12 at 1.4.0 gives
        "12_140").
    */
    static juce::String getCacheName (const Product& product);

    /** The side of the picture in a row of the list (100 px high), in logical pixels. */
    static constexpr int iconSide = 76;

    /** Pictures are kept at most this many physical pixels wide and high. */
    static int getPictureSide();

    /** The picture scaled down to the picture side when it is larger. */
    static juce::Image fitToIcon (const juce::Image& picture);

    /** The percentage for a progress fraction, rounded half to even ("50%");
        empty for a value outside 0 to 1 or NaN.
    */
    static juce::String formatPercentage (float progress);

    /** The filled width of a bar of that width at that progress; 0 for a
        value outside 0 to 1 or NaN.
    */
    static int getFillWidth (int barWidth, float progress);

    /** The text as it fits that width in that font on one line: whole, or
        its longest start followed by an ellipsis.
    */
    static juce::String fitToWidth (const juce::String& text, const juce::Font& font, float width);

    //==============================================================================
    // Read by tests and by the row; message thread.
    Product* getProduct() const noexcept                        { return product.get(); }
    bool isWaiting() const;
    bool isUpdating() const;
    bool isInstalling() const;
    float getUpdateProgress() const;
    float getInstallProgress() const;
    juce::String getStatusText() const;
    juce::Colour getStatusColour() const;
    juce::Colour getMainColour() const noexcept                 { return mainColour; }

    juce::Rectangle<int> getStatusDotArea() const noexcept      { return statusDotArea; }
    juce::Rectangle<int> getProgressBarArea() const noexcept    { return progressBarArea; }

    const CV_ImageComponent& getIcon() const noexcept           { return icon; }
    const CV_FormattedText& getNameText() const noexcept        { return nameText; }
    const CV_FormattedText& getDescriptionText() const noexcept { return descriptionText; }
    const CV_FormattedText& getStatusLabel() const noexcept     { return statusLabel; }
    const CV_FormattedText& getProgressText() const noexcept    { return progressText; }

private:
    /** What the setters hand to the message thread, guarded by stateLock. */
    struct State
    {
        juce::String statusText;
        juce::Colour statusColour { 0xff000000 };
        bool waiting = false;
        bool updating = false;
        float updateProgress = 0.0f;
        bool installing = false;
        float installProgress = 0.0f;
    };

    State readState() const;

    /** Sets one of the two busy flags with its progress, and marks what the
        message thread must redo; called with stateLock held.
    */
    void setFlagLocked (bool& flag, float& flagProgress, bool newFlag, float progress, bool fromInstalling);
    void requestRefresh();
    void requestPercentage (bool fromInstalling);
    void handleAsyncUpdate() override;
    void updatePercentage();
    void showOneLineTexts();
    void loadPicture();
    static juce::Image getCachedPicture (CV_ImagesCache& cache, const juce::String& name);

    Product::Ptr product;
    CV_ImageComponent icon;
    CV_FormattedText nameText;
    CV_FormattedText descriptionText;
    CV_FormattedText statusLabel;
    CV_FormattedText progressText;
    juce::Colour mainColour { 0xff000000 };
    juce::Rectangle<int> statusDotArea;
    juce::Rectangle<int> progressBarArea;
    juce::Point<int> textWidths;                    // the name's and description's, as last set
    juce::Colour textColour;                        // theirs, as last set

    mutable juce::CriticalSection stateLock;
    State state;                                    // guarded by stateLock
    bool refreshPending = false;                    // guarded by stateLock
    bool percentagePending = false;                 // guarded by stateLock
    bool percentageFromInstalling = false;          // guarded by stateLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_DetailsPanel)
};
