#pragma once

// The input events a CLAP host hands to a plug-in's process or flush: parameter values and
// modulation amounts, kept in the order of their frames as CLAP asks.

#include "clap/events.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmsfold::host
{
// A modulation event is a value event with another type and its amount where the value is: the
// list keeps both in one array.
static_assert (sizeof (clap_event_param_mod_t) == sizeof (clap_event_param_value_t)
               && offsetof (clap_event_param_mod_t, amount) == offsetof (clap_event_param_value_t, value));

// The block's value and modulation events, in the order of their frames, as the plug-in reads them.
class ClapEventList
{
public:
    ClapEventList()
    {
        events.reserve (4096);
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return static_cast<uint32_t> (of (l).events.size()); };
        list.get = [] (const clap_input_events_t* l, uint32_t i) { return &of (l).events[i].header; };
    }

    void add (clap_id id, double value, uint32_t frame, uint16_t type = CLAP_EVENT_PARAM_VALUE, int32_t noteId = -1)
    {
        clap_event_param_value_t event {};
        event.header = { sizeof (event), frame, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        event.param_id = id;
        event.note_id = noteId;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        const auto later = std::upper_bound (events.begin(), events.end(), frame,
                                             [] (uint32_t f, const auto& e) { return f < e.header.time; });
        events.insert (later, event);
    }

    void clear() { events.clear(); }
    const clap_input_events_t* get() const { return &list; }

private:
    static const ClapEventList& of (const clap_input_events_t* l)
    {
        return *static_cast<const ClapEventList*> (l->ctx);
    }

    std::vector<clap_event_param_value_t> events;
    clap_input_events_t list {};
};
} // namespace kelmsfold::host
