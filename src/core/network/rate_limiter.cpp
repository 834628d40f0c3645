#include "core/network/rate_limiter.h"
