// Allowed: boundary uses migration.
#pragma once
#include "migration/run.h"
