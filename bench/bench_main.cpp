// The benchmarks' own entry point: the framework is set up before the first
// benchmark and torn down after the last, on the main thread, so that its
// shutdown runs while everything it deletes still exists. A function-local
// static initialiser would be destroyed among the program's other statics at
// exit, after the framework's own, and crash there.

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
