/*
    The maker's logo as a view, drawn from its shapes for the pixels it is
    shown on, whatever the display's scale: a picture of the logo scaled
    down to a page's logo row would lose the thin letters of the product's
    name. The logo sits centred, as large as fits but never larger than its
    own size, as a picture that is only ever reduced would. Its marks are
    chosen when it is made.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_LogoComponent : public juce::Component
{
public:
    /** Light marks for a dark background, dark marks for a bright one. */
    explicit CV_LogoComponent (bool lightMarks);
    ~CV_LogoComponent() override;

    bool hasLightMarks() const noexcept     { return lightMarks; }

    void paint (juce::Graphics&) override;

private:
    const bool lightMarks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_LogoComponent)
};
