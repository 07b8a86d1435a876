#pragma once

#include <juce_core/juce_core.h>

#include <array>

#include "shared/RwkUiMessage.h"

// The page's requests on their way to the audio thread: a ring of 512 records
// with one producer (the editor, on the message thread) and one consumer (the
// block). Neither side waits; a request that finds 511 waiting is dropped.
class RwkRequestQueue
{
public:
    static constexpr int UI_QUEUE_SIZE = 512;

    // Message thread only.
    void post (const UiMessage& message)
    {
        const auto scope = uiFifo.write (1);
        if (scope.blockSize1 > 0)
            uiQueue[(size_t) scope.startIndex1] = message;
        else if (scope.blockSize2 > 0)
            uiQueue[(size_t) scope.startIndex2] = message;
    }

    // Audio thread: hands every record waiting now to handle, oldest first.
    // Records posted meanwhile wait for the next drain.
    template <typename Handle>
    void drain (Handle&& handle)
    {
        const auto scope = uiFifo.read (uiFifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            handle (uiQueue[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            handle (uiQueue[(size_t) (scope.startIndex2 + i)]);
    }

    int waiting() const { return uiFifo.getNumReady(); }

private:
    juce::AbstractFifo uiFifo { UI_QUEUE_SIZE };
    std::array<UiMessage, UI_QUEUE_SIZE> uiQueue;  // the slots uiFifo indexes
};
