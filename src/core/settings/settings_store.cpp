#include "core/settings/settings_store.h"
