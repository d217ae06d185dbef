#include "CVQ_MainViewController.h"

CVQ_MainViewController::CVQ_MainViewController (CVQ_MainView& v, CV_PageFrame& f,
                                                CV_NavigationInstructions& n, Manager& m,
                                                CV_GraphicThemes& t, CV_CalloutPresenter& p)
    : view (v), pageFrame (f), navigation (n), manager (m), themes (t), presenter (p)
{
}

CVQ_MainViewController::~CVQ_MainViewController() = default;
