#include "App/GeneralSettingsStore.h"
