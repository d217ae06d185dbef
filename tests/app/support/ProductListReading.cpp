/*
 * Reads a CV_ListPanel's items from top to bottom for test assertions. Header sections are told
 * apart from product rows by the dynamic type of each item's content.
 */
#include "ProductListReading.h"

#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"

namespace apptest
{

juce::StringArray listLines (const CV_ListPanel& list)
{
    juce::StringArray lines;

    for (auto* item : list.getItems())
    {
        if (auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (item->getContent()))
            lines.add ("# " + header->getText());
        else if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
            lines.add (row->getProduct() != nullptr ? row->getProduct()->getName() : juce::String ("?"));
        else
            lines.add ("other");
    }

    return lines;
}

CVQ_ProductRow* findRow (const CV_ListPanel& list, const juce::String& productName)
{
    // The search scans from the top and returns the first match. If two rows share a name, the
    // upper one is returned, and rows without a product are skipped.
    for (auto* item : list.getItems())
        if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
            if (row->getProduct() != nullptr && row->getProduct()->getName() == productName)
                return row;

    return nullptr;
}

} // namespace apptest
