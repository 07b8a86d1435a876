// generated with: python3 tools/gen_status.py
#pragma once

// The slots of the status vector that the processor fills after every block
// and the page reads by position ("viz" in the "tick" message); the page's
// STATUS in page/js/core.js comes from the same list.
namespace rwk
{
enum StatusSlot : int
{
    STATUS_HITS = 0,  // hits sounding
    STATUS_MODES = 1, // ring modes sounding
    STATUS_NOTE = 2,  // the last note played
    STATUS_LOAD = 3,  // processing load (the editor sends the processor's own)
    STATUS_HIT = 4,   // the last fitted hit, an index into its set
    STATUS_MUTE = 5,  // the amount of the second kind of hit
    STATUS_DRUM = 6,  // the last instrument
    STATUS_SPARE = 7, // always 0
    STATUS_SIZE
};
} // namespace rwk
