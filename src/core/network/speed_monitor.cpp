#include "core/network/speed_monitor.h"
