/*
 * Turns a style number into one of ten embedded Roboto font files. It parses each file into a
 * typeface the first time it is asked for and keeps it in a process-wide cache, so every later
 * font shares that face. getTypeface checks the range before touching the cache, and getFont wraps
 * the shared face in a font of the asked height.
 */
#include "CV_Fonts.h"

#include "CV_BinaryData.h"

#include <array>
#include <mutex>

namespace
{
    struct EmbeddedFace
    {
        const char* data;
        int size;
    };

    // The array is indexed by style number, so the rows must stay in the order of CV_Fonts::Style:
    // row 4 is light because light is 4.
    const EmbeddedFace faces[CV_Fonts::numStyles] =
    {
        { CV_BinaryData::RobotoRegular_ttf,      CV_BinaryData::RobotoRegular_ttfSize },
        { CV_BinaryData::RobotoItalic_ttf,       CV_BinaryData::RobotoItalic_ttfSize },
        { CV_BinaryData::RobotoBold_ttf,         CV_BinaryData::RobotoBold_ttfSize },
        { CV_BinaryData::RobotoBoldItalic_ttf,   CV_BinaryData::RobotoBoldItalic_ttfSize },
        { CV_BinaryData::RobotoLight_ttf,        CV_BinaryData::RobotoLight_ttfSize },
        { CV_BinaryData::RobotoLightItalic_ttf,  CV_BinaryData::RobotoLightItalic_ttfSize },
        { CV_BinaryData::RobotoMedium_ttf,       CV_BinaryData::RobotoMedium_ttfSize },
        { CV_BinaryData::RobotoMediumItalic_ttf, CV_BinaryData::RobotoMediumItalic_ttfSize },
        { CV_BinaryData::RobotoThin_ttf,         CV_BinaryData::RobotoThin_ttfSize },
        { CV_BinaryData::RobotoThinItalic_ttf,   CV_BinaryData::RobotoThinItalic_ttfSize },
    };

    /** The parsed faces, built on first use and released with the framework's
        other shutdown objects, before the font engine goes.
    */
    class TypefaceCache : private juce::DeletedAtShutdown
    {
    public:
        ~TypefaceCache() override
        {
            clearSingletonInstance();
        }

        juce::Typeface::Ptr get (int style)
        {
            // The lock makes the check and the parse one step, so two threads asking for a new
            // style at once parse it only once.
            const std::lock_guard<std::mutex> guard (mutex);
            auto& typeface = typefaces[(size_t) style];

            if (typeface == nullptr)
                typeface = juce::Typeface::createSystemTypefaceFor (faces[style].data, (size_t) faces[style].size);

            return typeface;
        }

        JUCE_DECLARE_SINGLETON (TypefaceCache, false)

    private:
        std::mutex mutex;
        std::array<juce::Typeface::Ptr, CV_Fonts::numStyles> typefaces;
    };

    JUCE_IMPLEMENT_SINGLETON (TypefaceCache)
}

juce::Typeface::Ptr CV_Fonts::getTypeface (int style)
{
    // The cache indexes its array without checking, so the range is checked here; style 10 or -1
    // returns nullptr before the cache is built.
    if (style < 0 || style >= numStyles)
        return nullptr;

    return TypefaceCache::getInstance()->get (style);
}

juce::Font CV_Fonts::getFont (float height, int style)
{
    auto typeface = getTypeface (style);

    // An unknown style gives a default-constructed font, so the asked height is dropped as well.
    if (typeface == nullptr)
        return {};

    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

juce::String CV_Fonts::getLicenceText()
{
    return juce::String::createStringFromData (CV_BinaryData::Robotonotice_txt, CV_BinaryData::Robotonotice_txtSize)
         + "\n"
         + juce::String::createStringFromData (CV_BinaryData::Apache2_0_txt, CV_BinaryData::Apache2_0_txtSize);
}
