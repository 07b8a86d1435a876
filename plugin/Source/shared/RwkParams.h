/*
 * A table gives each parameter, by position, an id, a display name, its plain range and its
 * default, and ParamIndex names the positions the code reaches directly. The later enum members
 * are derived from P_DPAN0 by steps of seven, one for each drum, so the static_assert fails when
 * the table and the enum drift apart.
 */
#pragma once

// The 26 automatable parameters, in the one order shared by the engine's
// parameter array, the processor, the "state" message and the page.
// Plain C++ so the engine can take its defaults without the framework.

namespace rwk
{
// One table row: min and max bound the plain value, and def lies inside them in every row.
struct ParamSpec
{
    const char* id;
    const char* name;
    double min;
    double max;
    double def;
};

inline constexpr int NUM_PARAMS = 26;

// Order is meaning here, because a row's position is its index; the seven dpan rows and the seven
// dtune rows list the drums in the same order.
inline constexpr ParamSpec PARAM_SPECS[NUM_PARAMS] = {
    { "mute",      "Second kind of hit",        0.0,   1.0,  0.0 },
    { "velCurve",  "Velocity curve",            0.0,   1.0,  0.5 },
    { "tune",      "Tuning",                  -12.0,  12.0,  0.0 },
    { "bendRange", "Pitch bend range",          0.0,  12.0,  2.0 },
    { "ring",      "Ring time",                 0.25,  2.0,  1.0 },
    { "choke",     "A new hit stops the last",  0.0,   1.0,  1.0 },
    { "vary",      "Hit to hit variation",      0.0,   1.0,  0.5 },
    { "strike",    "Strike level",              0.0,   2.0,  1.0 },
    { "pan",       "Pan",                      -1.0,   1.0,  0.0 },
    { "dpan0",     "Low drum place",           -1.0,   1.0,  0.0 },
    { "dpan1",     "Frame drum place",         -1.0,   1.0, -0.17 },
    { "dpan2",     "Middle drum place",        -1.0,   1.0, -0.45 },
    { "dpan3",     "Barrel drum place",        -1.0,   1.0,  0.46 },
    { "dpan4",     "Tiny drum place",          -1.0,   1.0,  0.1 },
    { "dpan5",     "Very small drum place",    -1.0,   1.0,  0.17 },
    { "dpan6",     "Finger cymbals place",     -1.0,   1.0, -0.13 },
    { "dtune0",    "Low drum tuning",         -12.0,  12.0,  0.0 },
    { "dtune1",    "Frame drum tuning",       -12.0,  12.0,  0.0 },
    { "dtune2",    "Middle drum tuning",      -12.0,  12.0,  0.0 },
    { "dtune3",    "Barrel drum tuning",      -12.0,  12.0,  0.0 },
    { "dtune4",    "Tiny drum tuning",        -12.0,  12.0,  0.0 },
    { "dtune5",    "Very small drum tuning",  -12.0,  12.0,  0.0 },
    { "dtune6",    "Finger cymbals tuning",   -12.0,  12.0,  0.0 },
    { "vol",       "Volume",                    0.0,   1.0,  0.7 },
    { "wet",       "Room",                      0.0,   1.0,  0.25 },
    { "size",      "Room size",                 0.0,   1.0,  0.3 },
};

// Indices of the parameters the code reaches by name.
enum ParamIndex : int
{
    P_MUTE = 0, P_VEL_CURVE, P_TUNE, P_BEND_RANGE, P_RING, P_CHOKE, P_VARY, P_STRIKE, P_PAN,
    // P_DPAN0 is 9, so P_DTUNE0 is 16, P_VOL is 23, P_WET is 24 and P_SIZE is 25, matching the
    // rows for dtune0, vol, wet and size.
    P_DPAN0, P_DTUNE0 = P_DPAN0 + 7, P_VOL = P_DTUNE0 + 7, P_WET, P_SIZE
};
// Only the last index is checked, so adding or removing a row without updating the enum fails
// here, but two swapped rows in the middle would not.
static_assert (P_SIZE == NUM_PARAMS - 1, "parameter indices out of step with the table");
} // namespace rwk
