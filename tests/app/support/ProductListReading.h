/*
    Reading the product page's list as a person sees it, for the
    application's tests: its lines from the top, and the row of a product.
    Message thread.
*/
#pragma once

#include "CVQ_ProductRow.h"
#include "CV_ListPanel.h"

namespace apptest
{

/** "# title" for a header, the product's name for a row, "other" for anything else. */
juce::StringArray listLines (const CV_ListPanel& list);

/** The row of the product of that name, or nullptr. */
CVQ_ProductRow* findRow (const CV_ListPanel& list, const juce::String& productName);

} // namespace apptest
