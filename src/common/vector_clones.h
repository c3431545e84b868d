// Loops whose lanes are independent give the same bits at any vector width (every lane
// rounds on its own, and -ffp-contract=off keeps multiply and add apart), so their functions
// are compiled for several widths and the widest the processor has is picked at load time.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define MORVEL_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define MORVEL_VECTOR_CLONES
#endif
