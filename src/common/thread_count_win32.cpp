#include "common/thread_count.h"

namespace morvel {

// The hosts of Morvel.dll run it inside their own threads and message loops: it starts none.
int DefaultThreads() noexcept { return 1; }

}  // namespace morvel
