/*
 * Builds each icon by loading a serialised path from compiled-in binary data into a new CV_Icon,
 * which the caller owns.
 */
#include "CV_Icons.h"

#include "CV_BinaryData.h"

CV_Icon* CV_Icons::createFromPathData (const void* data, size_t size)
{
    auto* icon = new CV_Icon();
    // The stream reads the static data in place, without copying it.
    juce::MemoryInputStream stream (data, size, false);
    icon->path.loadPathFromStream (stream);
    return icon;
}

CV_Icon* CV_Icons::createSpinnerIcon()
{
    return createFromPathData (CV_BinaryData::spinner_path, (size_t) CV_BinaryData::spinner_pathSize);
}

CV_Icon* CV_Icons::createPencilIcon()
{
    return createFromPathData (CV_BinaryData::pencil_path, (size_t) CV_BinaryData::pencil_pathSize);
}

CV_Icon* CV_Icons::createDotsIcon()
{
    return createFromPathData (CV_BinaryData::dots_path, (size_t) CV_BinaryData::dots_pathSize);
}

CV_Icon* CV_Icons::createFolderIcon()
{
    return createFromPathData (CV_BinaryData::folder_path, (size_t) CV_BinaryData::folder_pathSize);
}
