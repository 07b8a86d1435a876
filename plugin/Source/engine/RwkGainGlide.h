#pragma once

#include <cmath>

namespace rwk
{
// A voice's gain and its glide toward a target (a choke lowers the target):
// per sample the gain moves by the fraction gk of what is left, and the glide
// ends at the end of the first piece after which it lies within 1e-4 of it.
class GainGlide
{
public:
    static double step (double g, double gT, double gk) { return g + (gT - g) * gk; }

    void start()
    {
        g = 1.0;
        gT = 1.0;
        gk = 0.0;
    }

    // The target falls by keep, approached by the fraction factor per sample.
    void choke (double keep, double factor)
    {
        gT = gT * keep;
        gk = factor;
    }

    bool glides() const { return gk != 0.0; }
    double gain() const { return g; }
    double target() const { return gT; }
    double factor() const { return gk; }

    // The gain after each of n steps from the gain now: steps[i] after the step
    // of sample i. One chain serves every part of the voice that follows it.
    void stepsOver (int n, double* steps) const
    {
        double gg = g;
        for (int i = 0; i < n; ++i)
        {
            gg = step (gg, gT, gk);
            steps[i] = gg;
        }
    }

    // The piece of n samples whose steps are given has been rendered.
    void finish (const double* steps, int n)
    {
        if (gk == 0.0)
            return;
        g = steps[n - 1];
        if (std::fabs (g - gT) < SNAP)
        {
            g = gT;
            gk = 0.0;
        }
    }

private:
    static constexpr double SNAP = 1e-4;

    double g = 1.0;    // g: the gain now
    double gT = 1.0;   // gT: the target
    double gk = 0.0;   // gk: the glide's factor per sample; 0 means no glide
};
} // namespace rwk
