#pragma once

// One request from the page to the audio thread, posted by the editor into the
// processor's lock-free queue. Fixed size, so posting never allocates.
struct UiMessage
{
    int type;
    int note;
    float value;
};

// The request codes. The audio thread acts on noteOn, pitchBend and panic; the
// others are part of the page protocol and are taken from the queue unused.
enum UiMessageType : int
{
    noteOn = 0,
    noteOff = 1,
    controller = 2,
    aftertouch = 3,
    pitchBend = 4,
    sustain = 5,
    panic = 6
};
