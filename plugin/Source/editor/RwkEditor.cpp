/*
 * Shows the instrument's page in a WebView2 browser that fills the window and serves every file
 * from memory. Page events named "toPlugin" go to rwk::page::handleMessage. A 33 ms timer drives
 * rwk::page::timerStep, which does nothing until the page reports "ready". After that it resends
 * the full state whenever stateVersion differs from lastStateVersion, and it emits a meter tick on
 * each call. Every message to the page leaves through emitToPage as a "fromPlugin" event.
 */
#include "RwkEditor.h"

#include "RwkMessageText.h"
#include "RwkPageMessages.h"
#include "processor/RwkProcessor.h"
#include "RwkResources.h"
#include "RwkWebViewChild.h"
#include "RwkWebViewLibraries.h"

// webView is built after processorRef because the header declares it later, and makeOptions reads
// processorRef; swapping those two declarations would read an unbound reference.
RwkEditor::RwkEditor (RwkProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (makeOptions())
{
    rwk::webview_child::guardLinked();
    rwk::keepWebViewLibrariesLoaded();

    addAndMakeVisible (webView);
    // Loads the page root through the resource provider set in makeOptions, so each file the page
    // asks for comes from rwk::serveResource.
    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (MIN_WIDTH, MIN_HEIGHT, MAX_WIDTH, MAX_HEIGHT);
    setSize (OPEN_WIDTH, OPEN_HEIGHT);

    startTimer (TIMER_MS);
}

RwkEditor::~RwkEditor()
{
    // No message is built or emitted while, or after, the web view goes.
    stopTimer();
}

juce::WebBrowserComponent::Options RwkEditor::makeOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // The engine keeps its profile (cache and the page's local storage) here,
    // shared by every instance of the plug-in and the standalone program.
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("Rattlewick.webview");

    // The page receives this as the initialisation value "inDaw": it is false only in the
    // standalone program and true under every plug-in wrapper.
    const bool inDaw = processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

    return Options {}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2 {}
                                     .withUserDataFolder (dataFolder)
                                     .withBackgroundColour (juce::Colour (BACKGROUND_ARGB)))
        .withNativeIntegrationEnabled()
        .withInitialisationData ("inDaw", inDaw)
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return rwk::serveResource (path); })
        .withEventListener ("toPlugin", [this] (const juce::var& payload) { handleUiEvent (payload); });
}

void RwkEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (BACKGROUND_ARGB));
}

void RwkEditor::resized()
{
    webView.setBounds (0, 0, getWidth(), getHeight());
}

void RwkEditor::timerCallback()
{
    // Here pageReady and lastStateVersion are passed by value; sendState updates lastStateVersion
    // through makeState.
    rwk::page::timerStep (processorRef, pageReady, lastStateVersion,
                          [this] { sendState(); },
                          [this] (juce::DynamicObject::Ptr m) { emitToPage (std::move (m)); });
}

void RwkEditor::handleUiEvent (const juce::var& payload)
{
    // Both are passed by reference here: "ready" sets pageReady, and a "set" from the page may
    // advance lastStateVersion so its own change is not echoed back.
    rwk::page::handleMessage (processorRef, payload, pageReady, lastStateVersion,
                              [this] { sendState(); },
                              [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); });
}

void RwkEditor::sendState()
{
    emitToPage (rwk::page::makeState (processorRef, lastStateVersion));
}

void RwkEditor::emitToPage (juce::DynamicObject::Ptr message)
{
    // emitEvent drops the message while the web view is not visible.
    rwk::page::emitEvent (webView, "fromPlugin", juce::var (message.get()));
}
