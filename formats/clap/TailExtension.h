#pragma once

// CLAP's tail extension, which Debian's copy of the CLAP 1.1 headers leaves out: its ID and
// struct as the CLAP 1.1 ABI defines them. A tail of INT32_MAX samples or more is infinite.

#include "clap/plugin.h"

#include <cstdint>

static const CLAP_CONSTEXPR char CLAP_EXT_TAIL[] = "clap.tail";

extern "C"
{
    typedef struct clap_plugin_tail
    {
        // The tail in samples. [main-thread, audio-thread]
        uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;
}
