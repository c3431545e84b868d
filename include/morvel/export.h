// Symbol visibility of the public C++ interface of the library.
#pragma once

#if defined(_WIN32)
#define MORVEL_API
#else
#define MORVEL_API __attribute__((visibility("default")))
#endif
