#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry points every fuzz target defines; libFuzzer or fuzz/ReplayMain.cpp calls them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// A broken promise ends the run at once, so that libFuzzer keeps the input that showed it.
#define FUZZ_CHECK(condition, ...)                                                     \
 do                                                                                    \
 {                                                                                     \
  if (! (condition))                                                                   \
  {                                                                                    \
   std::fprintf (stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
   std::fprintf (stderr, __VA_ARGS__);                                                 \
   std::fprintf (stderr, "\n");                                                        \
   std::abort();                                                                       \
  }                                                                                    \
 } while (false)
