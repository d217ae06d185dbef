/*
 * Defines the inertia-handler base component's destructor out of line.
 */
#include "CV_ComponentWithInertiaHandler.h"

CV_ComponentWithInertiaHandler::~CV_ComponentWithInertiaHandler() = default;
