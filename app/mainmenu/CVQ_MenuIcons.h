/*
    The icons of the main menu's sections that the toolkit does not have:
    a gear, a framed screen and an "i" in a rounded square. Each call makes
    a new icon for the caller to own.
*/
#pragma once

#include "CV_Icon.h"

class CVQ_MenuIcons
{
public:
    static CV_Icon* createGearIcon();
    static CV_Icon* createScreenIcon();
    static CV_Icon* createInfoIcon();

private:
    CVQ_MenuIcons() = delete;
};
