// The operation table of the front end is installed here by the application.
#include "kiv-frontend-api.h"
