#pragma once

// The plug-in's programs as hosts see them: one, unnamed, that sets nothing. The processor's
// program calls answer with it, and the LV2 wrapper's guard takes a restored program index only
// within it.
namespace Programs
{
inline constexpr int count = 1;
} // namespace Programs
