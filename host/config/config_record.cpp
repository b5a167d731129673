// The settings record itself; the reader is config_read.cpp.
#include "host/config/config.h"

Config g_config;
