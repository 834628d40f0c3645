#include "core/downloads/download_manager.h"
