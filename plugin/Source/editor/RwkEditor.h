#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class RwkProcessor;

// The instrument's window: one web view that always fills it and shows the page
// served from memory. Page and editor talk through "toPlugin" and "fromPlugin"
// events; closing the window leaves the processor as it is.
class RwkEditor : public juce::AudioProcessorEditor,
                  private juce::Timer
{
public:
    static constexpr juce::uint32 BACKGROUND_ARGB = 0xff17120d; // the page's own background
    static constexpr int MIN_WIDTH = 900, MIN_HEIGHT = 640;
    static constexpr int MAX_WIDTH = 2800, MAX_HEIGHT = 1900;
    static constexpr int OPEN_WIDTH = 1280, OPEN_HEIGHT = 700;
    static constexpr int TIMER_MS = 33;

    explicit RwkEditor (RwkProcessor& p);
    ~RwkEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // For programs that drive the page from outside (the tests of the real web
    // view): the component that shows it.
    juce::WebBrowserComponent& getWebView() noexcept { return webView; }
    bool isPageReady() const noexcept { return pageReady; }

private:
    void timerCallback() override;
    void handleUiEvent (const juce::var& payload);
    void sendState();
    void emitToPage (juce::DynamicObject::Ptr message);

    juce::WebBrowserComponent::Options makeOptions();

    RwkProcessor& processorRef;
    juce::WebBrowserComponent webView;
    bool pageReady = false;
    int lastStateVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RwkEditor)
};
