// A front end reaching inside the library, and out of its folder: both refused.
#include "../../src/migration/run.h"
#include "migration/run.h"
#include "morvel/run.h"
