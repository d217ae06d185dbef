#include "CV_Constants.h"
