/*
    The toolkit's icons, drawn by the project and compiled into the program
    as path data. Each factory builds a new icon that the caller owns.
*/
#pragma once

#include "CV_Icon.h"

class CV_Icons
{
public:
    /** The circular double arrow of a busy or refresh sign. */
    static CV_Icon* createSpinnerIcon();

    /** A pencil lying at 45 degrees, its point at the lower left. */
    static CV_Icon* createPencilIcon();

    /** Three dots in a row. */
    static CV_Icon* createDotsIcon();

    /** A folder with a tab on its back panel. */
    static CV_Icon* createFolderIcon();

private:
    static CV_Icon* createFromPathData (const void* data, size_t size);

    CV_Icons() = delete;
};
