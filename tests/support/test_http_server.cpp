#include "support/test_http_server.h"
