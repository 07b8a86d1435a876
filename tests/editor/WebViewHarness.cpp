/*
 * Shared helpers for the web view tests: log lines, and screenshots taken and judged. A screenshot
 * comes from the external `import` command capturing the root window cropped to a component's
 * screen bounds. Judging it loads the image, checks its size and samples its pixels for variety
 * and for blank white. The output folder comes from the environment or the working directory.
 */
#include "WebViewHarness.h"

#include <iostream>
#include <set>

namespace rwktest::webview
{
void note (const juce::String& what) { std::cout << "      " << what << std::endl; }

bool takeScreenshot (juce::Component& area, const juce::File& file)
{
    const auto b = area.getScreenBounds();
    juce::ChildProcess import;
    // The crop geometry is "WxH+X+Y", for example "1280x700+40+40" for an editor at (40, 40);
    // "+repage" drops the crop's offset from the saved image.
    const juce::StringArray args { "import", "-window", "root",
                                   "-crop", juce::String (b.getWidth()) + "x" + juce::String (b.getHeight())
                                                + "+" + juce::String (b.getX()) + "+" + juce::String (b.getY()),
                                   "+repage", file.getFullPathName() };
    // The wait is capped at 30 s; success needs both a zero exit code and the file on disk.
    if (! import.start (args, 0))
        return false;
    import.waitForProcessToFinish (30000);
    return import.getExitCode() == 0 && file.existsAsFile();
}

void checkScreenshot (const juce::File& file, int width, int height)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_TRUE (image.isValid()) << "screenshot " + file.getFileName() + " written";
    if (! image.isValid())
        return;

    EXPECT_TRUE (image.getWidth() == width && image.getHeight() == height) << "screenshot is " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight());

    std::set<juce::uint32> colours;
    int background = 0, white = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Every second pixel in each direction is sampled, a quarter of the image.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            // Alpha is forced to 255 so the comparisons with the background colour and white
            // ignore transparency.
            const auto c = data.getPixelColour (x, y).withAlpha ((juce::uint8) 255).getARGB();
            colours.insert (c);
            background += c == RwkEditor::BACKGROUND_ARGB ? 1 : 0;
            white += c == 0xffffffff ? 1 : 0;
        }

    // For 1280 x 700 this is 640 * 350 = 224000 samples, so white must stay under 56000 of them.
    const int samples = (image.getWidth() / 2) * (image.getHeight() / 2);
    note ("screenshot " + file.getFileName() + ": " + juce::String ((int) colours.size()) + " colours, "
          + juce::String (100.0 * background / samples, 1) + "% page background");
    EXPECT_GT (colours.size(), 100u) << "the screenshot shows a drawn page, not a blank";
    EXPECT_LT (white, samples / 4) << "the screenshot is not the blank white of an unloaded view";
}

juce::File artifactsFolder()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("RWK_ARTIFACTS", {});
    // An empty RWK_ARTIFACTS counts as unset.
    return named.isNotEmpty() ? juce::File (named) : juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts");
}
} // namespace rwktest::webview
