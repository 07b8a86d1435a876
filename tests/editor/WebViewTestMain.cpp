// The program of the real web view's tests: the framework's application runs
// the message loop on the main thread and the tests on a thread of their own.

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <thread>

// The framework's application runs the message loop on the main thread; the
// tests run on a thread of their own and hand the message thread their work.
class WebViewTestApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "rwk_webview_test"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        tests = std::thread ([this]
        {
            const int result = RUN_ALL_TESTS();
            juce::MessageManager::callAsync ([this, result]
            {
                setApplicationReturnValue (result);
                quit();
            });
        });
    }

    void shutdown() override { tests.join(); }

    // The program ends when its tests have: the tests' thread still waits for
    // the message thread until then.
    void systemRequestedQuit() override {}

private:
    std::thread tests;
};

// The framework's own start: with the application class registered, the
// framework starts the web view's child from this program itself and hands
// the child's arguments to the child's code before any of ours runs.
// (START_JUCE_APPLICATION refuses to work in code built with the plug-in's
// settings, which this program shares.)
static juce::JUCEApplicationBase* createWebViewTestApp() { return new WebViewTestApp(); }

int main (int argc, char* argv[])
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &createWebViewTestApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
