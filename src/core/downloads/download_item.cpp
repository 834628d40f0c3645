#include "core/downloads/download_item.h"
