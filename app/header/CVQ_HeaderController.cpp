#include "CVQ_HeaderController.h"

CVQ_HeaderController::CVQ_HeaderController (CVQ_Header& h, CV_NavigationInstructions& n,
                                            Manager& m, CV_CalloutPresenter& p)
    : header (h), navigation (n), manager (m), presenter (p)
{
}

CVQ_HeaderController::~CVQ_HeaderController() = default;
