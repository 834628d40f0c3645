#include "core/network/extension_server_io.h"
