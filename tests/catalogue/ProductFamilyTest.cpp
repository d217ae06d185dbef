/*
 * Checks that ProductFamily reads an item element's id, name, active flag and ordering, with
 * element names matched in any letter case. Absent fields, a root not named item, or a null
 * element leave the id and ordering at -1 and the name empty.
 */
#include <gtest/gtest.h>

#include "ProductFamily.h"

TEST (ProductFamilyTest, ReadsItemIgnoringCase)
{
    // The id " 12" has a leading space and still reads as 12. The XML parser has already decoded
    // &amp; into the name.
    const auto xml = juce::parseXML ("<ITEM><ID_Family> 12</ID_Family><Name>Keys &amp; Pads</Name>"
                                     "<active>1</active><ordering>-3</ordering></ITEM>");
    ASSERT_NE (xml, nullptr);

    const ProductFamily family (xml.get());
    EXPECT_EQ (family.getId(), 12);
    EXPECT_EQ (family.getName(), "Keys & Pads");
    EXPECT_TRUE (family.isActive());
    EXPECT_EQ (family.getOrdering(), -3);
}

TEST (ProductFamilyTest, MissingElementsAndOtherElementsKeepDefaults)
{
    const auto partial = juce::parseXML ("<item><name>Synths</name><active>0</active></item>");
    const ProductFamily fromPartial (partial.get());
    EXPECT_EQ (fromPartial.getName(), "Synths");
    EXPECT_EQ (fromPartial.getId(), -1);
    EXPECT_EQ (fromPartial.getOrdering(), -1);
    EXPECT_FALSE (fromPartial.isActive());

    // The root here is "family", so nothing is read, even though its children carry an id and a
    // name.
    const auto other = juce::parseXML ("<family><id_family>3</id_family><name>Drums</name></family>");
    const ProductFamily fromOther (other.get());
    EXPECT_EQ (fromOther.getId(), -1);
    EXPECT_TRUE (fromOther.getName().isEmpty());

    const ProductFamily fromNull (nullptr);
    EXPECT_EQ (fromNull.getId(), -1);
}
