#include "CVQ_MainView.h"

CVQ_MainView::CVQ_MainView (CV_GraphicThemes& themesToUse)
    : CV_Component ("Corvane Quillet Main View", themesToUse),
      list (CV_ListPanel::flexList (80, 8))
{
    addAndMakeVisible (list);
}

CVQ_MainView::~CVQ_MainView() = default;

void CVQ_MainView::resized()
{
    list.setBounds (getLocalBounds());
}
