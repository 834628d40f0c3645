#include "core/downloads/download_storage_io.h"
