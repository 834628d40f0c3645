#include "core/downloads/download_history_store.h"
