#include "ProductRowTestSupport.h"

#include "CV_Constants.h"

namespace rowtest
{

Product::Ptr makeProduct (const ProductSpec& spec)
{
    juce::XmlElement item (ProductKeys::item);

    auto add = [&item] (const juce::String& key, const juce::String& value)
    {
        if (value.isNotEmpty())
            item.createNewChildElement (key)->addTextElement (value);
    };

    add (ProductKeys::id, juce::String (spec.id));
    add (ProductKeys::productName, spec.name);
    add (ProductKeys::productCode, "QL" + juce::String (spec.id));
    add (ProductKeys::version, spec.version);
    add (ProductKeys::buildNumber, "7");
    add (ProductKeys::shortDescription, spec.shortDescription);
    add (ProductKeys::iconUrl, spec.iconUrl);
    add (ProductKeys::ordering, juce::String (spec.id));

    Product::Ptr product (new Product (&item, spec.isFree));
    product->setInstallStatus (spec.status);

    if (spec.upgraded)
        product->setUpgraded();

    return product;
}

void RowTestBase::SetUp()
{
    IsolatedFolders::SetUp();
    registry = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*registry);
    ASSERT_EQ (registry->getCurrentThemeName(), ThemeIds::bright);
}

void RowTestBase::TearDown()
{
    // Change messages and async updates of products and rows already gone.
    testsupport::pumpMessages (20);
    lookAndFeel.reset();
    registry.reset();
    IsolatedFolders::TearDown();
}

juce::MemoryBlock makePng (int size, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

bool writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace rowtest
