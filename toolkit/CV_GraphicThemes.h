/*
    The one registry of appearance state: the named colour themes and which
    of them is current, the translations of interface texts, the images
    cache, the keyboard-focus outline switch, and the listeners told when
    another theme becomes current.

    The application builds its themes, hands them over with addTheme() and
    chooses one with setTheme(). Every themed view and the look-and-feel
    hold a reference to the registry, which must outlive them all.
    Message thread only.
*/
#pragma once

#include <unordered_map>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "CV_ImagesCache.h"

class CV_GraphicThemes
{
public:
    //==============================================================================
    /** A named list of colours, looked up by colour-id text. */
    struct Theme
    {
        explicit Theme (const juce::String& themeName = {}) : name (themeName) {}

        /** The colour of the first pair with that id; transparent black when the theme lacks it. */
        juce::Colour getColour (const juce::String& colourId) const;

        /** Adds the pair unless the theme already holds the id: the first colour given for an id stays. */
        void setColour (const juce::String& colourId, juce::Colour colour);

        juce::String name;
        std::vector<std::pair<juce::String, juce::Colour>> colours;
    };

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Another held theme has become current; never called with none. */
        virtual void themeChanged (CV_GraphicThemes& registry, Theme* newTheme) = 0;

        /** Nothing in the registry sends this; kept for views that scale. */
        virtual void scaleChanged (CV_GraphicThemes& /*registry*/, float /*scale*/) {}
    };

    //==============================================================================
    /** Sets up the images cache in the first folder and loads the translations
        for the user's language from the second.
    */
    CV_GraphicThemes (const juce::File& imagesCacheFolder, const juce::File& languagesFolder);
    ~CV_GraphicThemes();

    /** Takes ownership of the theme. When a held theme already has its name the
        new one is deleted and false is returned.
    */
    bool addTheme (std::unique_ptr<Theme> theme);

    /** The same for a theme made with new: the registry owns it in both cases. */
    bool addTheme (Theme* theme)                                    { return addTheme (std::unique_ptr<Theme> (theme)); }

    /** Makes the named theme current and tells the listeners when that is a
        change. An unknown name leaves no theme current and tells nobody.
    */
    void setTheme (const juce::String& name);

    /** The current theme, or nullptr. */
    Theme* getCurrentTheme() const noexcept                         { return currentTheme; }

    /** The current theme's name, empty when none is current. */
    juce::String getCurrentThemeName() const;

    /** The current theme's colour for the id; transparent black with no current theme. */
    juce::Colour getColour (const juce::String& colourId) const;

    /** The text through the loaded translations, or the text itself. */
    juce::String translate (const juce::String& text) const;

    /** True when a language file was loaded. */
    bool hasTranslations() const noexcept                           { return translations != nullptr; }

    int getNumThemes() const noexcept                               { return themes.size(); }
    Theme* getTheme (int index) const noexcept                      { return themes[index]; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void loadLanguage (const juce::File& languagesFolder);

    Theme* currentTheme = nullptr;
    juce::OwnedArray<Theme> themes;

public:
    /** The pictures downloaded for the views. */
    CV_ImagesCache imagesCache;

private:
    std::unique_ptr<juce::LocalisedStrings> translations;

public:
    /** Written by the application from its focus-outline setting; read by the
        look-and-feel whenever the framework asks for an outline.
    */
    bool showFocusOutline = false;

private:
    /** The listeners in the order they came. Thousands of views join and leave
        the registry (each product row brings a dozen), so adding and removing
        take constant time rather than a search of all of them. A listener
        removed while the listeners are being told is skipped; one added
        meanwhile is told from the next change on. Message thread.
    */
    class ListenerSet
    {
    public:
        void add (Listener* listener);
        void remove (Listener* listener);
        bool isEmpty() const noexcept               { return positions.empty(); }

        /** Tells every listener, the last registered first. */
        template <typename Callback>
        void callLastFirst (Callback&& callback)
        {
            ++callDepth;

            for (auto i = order.size(); i > 0;)
                if (auto* listener = order[--i])
                    callback (*listener);

            --callDepth;
            compactIfIdle();
        }

    private:
        void compactIfIdle();

        std::vector<Listener*> order;                       // null where one has left
        std::unordered_map<Listener*, size_t> positions;    // listener -> its place in order
        size_t numGaps = 0;
        int callDepth = 0;
    };

    ListenerSet listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_GraphicThemes)
};
