#include "CVQ_Header.h"

CVQ_Header::CVQ_Header (CV_GraphicThemes& themesToUse)
    : CV_Component ("Corvane Quillet Header", themesToUse)
{
}

CVQ_Header::~CVQ_Header() = default;
