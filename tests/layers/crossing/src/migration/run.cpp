// A lower layer reaching up: the check must refuse it.
#include "boundary/host_values.h"
#include "migration/run.h"
