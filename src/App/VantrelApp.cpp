#include "App/VantrelApp.h"
