#pragma once
// The service functions under the header name Windows programs include.
#include "win_service.h"
