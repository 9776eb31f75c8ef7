// Any bytes as a CLAP host's saved state, through the module's own entry (clap_entry, the CLAP
// layer and the processor compiled into this program) over a project the plug-in already holds.
// Whatever they are, clap.state's load:
//   - returns, taking them or refusing them; a refused load changes nothing (the next save is that
//     of the project held before), nor does a stream that fails part of the way;
//   - leaves every parameter the host reads back finite and within the range it was told;
//   - when it takes them, saves a state that a load takes again, saving the same bytes.

#include "fuzz/FuzzCheck.h"
#include "tests/support/HostileStates.h"

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" const clap_plugin_entry_t clap_entry;

namespace
{
// A host with nothing to offer but the parameters' rescan, which a taken load calls.
const clap_host_params_t hostParams {
    [] (const clap_host_t*, clap_param_rescan_flags) {},
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t*) {},
};

const clap_host_t host {
    CLAP_VERSION_INIT,
    nullptr,
    "kelmsfold-fuzz-clap-state",
    "",
    "",
    "1",
    [] (const clap_host_t*, const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &hostParams : nullptr; },
    [] (const clap_host_t*) {},
    [] (const clap_host_t*) {},
    [] (const clap_host_t*) {},
};

// The bytes in pieces of a given size, as hosts read their files; failing (-1) once `failAt` bytes
// are given, when it is set.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t piece;
    size_t failAt = SIZE_MAX;
    size_t at = 0;

    clap_istream_t stream() { return { this, read }; }

    static int64_t read (const clap_istream_t* s, void* buffer, uint64_t wanted)
    {
        auto& r = *static_cast<Reader*> (s->ctx);

        if (r.at >= r.failAt)
            return -1;

        const auto count = std::min ({ static_cast<size_t> (wanted), r.piece, r.size - r.at });
        std::memcpy (buffer, r.data + r.at, count);
        r.at += count;
        return static_cast<int64_t> (count);
    }
};

struct Plugin
{
    const clap_plugin_t* plugin;
    const clap_plugin_state_t* state;
    const clap_plugin_params_t* params;

    std::vector<uint8_t> save() const
    {
        std::vector<uint8_t> bytes;
        const clap_ostream_t stream { &bytes,
                                      [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                                      {
                                          auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                                          const auto* from = static_cast<const uint8_t*> (data);
                                          out.insert (out.end(), from, from + size);
                                          return static_cast<int64_t> (size);
                                      } };
        FUZZ_CHECK (state->save (plugin, &stream), "the state was not saved");
        return bytes;
    }

    bool load (Reader reader) const
    {
        const auto stream = reader.stream();
        return state->load (plugin, &stream);
    }

    bool load (const std::vector<uint8_t>& bytes) const { return load (Reader { bytes.data(), bytes.size(), 4096 }); }

    void checkParameters() const
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            FUZZ_CHECK (params->get_info (plugin, i, &info), "no info for parameter %u", i);
            double value = 0.0;
            FUZZ_CHECK (params->get_value (plugin, info.id, &value), "no value for %s", info.name);
            FUZZ_CHECK (std::isfinite (value) && value >= info.min_value && value <= info.max_value,
                        "%s is %g, outside %g ... %g", info.name, value, info.min_value, info.max_value);
        }
    }
};

// One instance for the whole run, as a host keeps one for a session: a new one per input would
// start and stop the layer's message thread each time.
const Plugin& plugin()
{
    static const Plugin instance = []
    {
        const auto* factory =
            static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        FUZZ_CHECK (factory != nullptr && factory->get_plugin_count (factory) == 1, "no plug-in factory");
        const auto* p = factory->create_plugin (factory, &host, factory->get_plugin_descriptor (factory, 0)->id);
        FUZZ_CHECK (p != nullptr && p->init (p), "the plug-in could not be created");
        return Plugin { p, static_cast<const clap_plugin_state_t*> (p->get_extension (p, CLAP_EXT_STATE)),
                        static_cast<const clap_plugin_params_t*> (p->get_extension (p, CLAP_EXT_PARAMS)) };
    }();
    return instance;
}

const std::vector<uint8_t>& previousProject()
{
    static const auto bytes = []
    {
        const auto block = hostile_states::blockOf (
            R"(<MORVELS><PARAM id="mix" value="0.8"/><NOTE text="kept"/><PARAM id="time" value="1234"/>)"
            R"(<PARAM id="mode" value="2"/><PARAM id="sync" value="1"/></MORVELS>)");
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (data, data + block.getSize());
    }();
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FUZZ_CHECK (clap_entry.init (""), "the module did not initialise");
    plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& p = plugin();
    FUZZ_CHECK (p.load (previousProject()), "the previous project was refused");
    const auto before = p.save();

    // The pieces' size varies with the input, so that the layer's reading loop meets short reads.
    const auto piece = 1 + size % 4099;
    const bool taken = p.load (Reader { data, size, piece });
    p.checkParameters();
    const auto saved = p.save();
    FUZZ_CHECK (taken || saved == before, "a refused load changed the state");

    if (taken)
    {
        FUZZ_CHECK (p.load (saved), "the save of a taken state was refused (%zu bytes)", saved.size());
        FUZZ_CHECK (p.save() == saved, "saving the state loaded again gave other bytes");
    }

    // A stream that fails after giving part of the bytes leaves the plug-in as it was.
    if (size > 0)
    {
        const auto held = p.save();
        FUZZ_CHECK (! p.load (Reader { data, size, piece, size / 2 }), "a failing stream was taken");
        FUZZ_CHECK (p.save() == held, "a failing stream changed the state");
    }

    return 0;
}
