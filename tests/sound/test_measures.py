#!/usr/bin/python3
"""The sound measures against signals whose figures are known in closed form."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_sound  # noqa: E402  (first: an interpreter with numpy)
import engine_render  # noqa: E402
import measures as ms  # noqa: E402
import targets as tg  # noqa: E402

import tempfile  # noqa: E402

import numpy as np  # noqa: E402

SR = ms.SR
t = np.arange(int(2.0 * SR)) / SR


def mode(f, T60, amp=1.0, phase=0.0):
    """A decaying mode: falls by 60 dB in T60 seconds."""
    return amp * np.exp(-6.9 * t / T60) * np.cos(2 * np.pi * f * t + phase)


def noise(seed=1):
    return np.random.default_rng(seed).standard_normal(len(t))


class Decay(unittest.TestCase):
    def test_time_to_fall_follows_the_decay_rate(self):
        # (T60 of the mode, threshold dB, expected seconds): a fall of thr dB takes thr/60 of T60.
        for T60, thr, want in ((0.6, -40, 0.4), (0.6, -60, 0.6), (1.2, -40, 0.8), (0.3, -20, 0.1)):
            with self.subTest(T60=T60, thr=thr):
                self.assertAlmostEqual(ms.decay_time(mode(300, T60), thr), want, delta=0.01)

    def test_a_sound_that_ends_first_has_no_time(self):
        self.assertEqual(ms.decay_time(mode(300, 3.0)[:int(0.5 * SR)], -40), float("inf"))


class Attack(unittest.TestCase):
    def test_crest_factor_tells_a_tone_burst_from_a_click(self):
        burst = mode(500, 1e9)       # a steady tone: peak over RMS is sqrt(2)
        click = mode(500, 2.0) * 0.02
        click[10:40] += 1.0          # a 0.6 ms unipolar click on a quiet tone
        self.assertAlmostEqual(ms.crest(burst), 3.0, delta=0.1)
        self.assertGreater(ms.crest(click), 15.0)

    def test_centroid_of_a_tone_is_its_frequency(self):
        for f in (250.0, 1000.0, 4000.0):
            with self.subTest(f=f):
                self.assertAlmostEqual(ms.centroid(mode(f, 2.0)) / f, 1.0, delta=0.05)

    def test_onset_starts_a_millisecond_before_the_sound(self):
        x = np.concatenate([np.zeros(5000), mode(300, 1.0)])
        # the 0.25 ms RMS is centred, so it reaches its threshold a few samples early
        self.assertAlmostEqual(len(x) - len(ms.onset(x)), 5000 - 48, delta=8)


class Spectrum(unittest.TestCase):
    def test_strongest_partial_and_its_share(self):
        # Amplitudes 1 and a, 6 % apart: the share of the first is 1 / (1 + a^2).
        for a in (0.5, 0.25):
            with self.subTest(a=a):
                fp, share = ms.strongest_partial(mode(300, 5.0) + mode(318, 5.0, a))
                self.assertAlmostEqual(fp, 300, delta=1.0)
                self.assertAlmostEqual(share, 100 / (1 + a * a), delta=2.0)

    def test_low_bands_re_the_strongest(self):
        x = mode(440, 5.0) + mode(55, 5.0, 10 ** (-30 / 20))
        self.assertAlmostEqual(ms.low_bands(x, 0.01, 0.31), -30, delta=1.0)
        self.assertAlmostEqual(ms.low_bands(mode(110, 5.0) + mode(440, 5.0, 0.5), 0.0, 0.1), 0.0, delta=0.01)

    def test_tonal_line_stands_out_of_noise(self):
        n = noise() * 0.1
        self.assertLess(ms.tonal_peak(n), 8.0)
        self.assertGreater(ms.tonal_peak(n + mode(5000, 2.0, 0.1)), 20.0)


class Envelope(unittest.TestCase):
    def test_rise_after_the_peak(self):
        # A decaying tone that dips and comes back: its level 40 to 60 ms into the hit is
        # 8 dB down, then returns to the undisturbed decay.
        g = np.ones(len(t))
        dip = (t >= 0.04) & (t < 0.06)
        g[dip] = 10 ** (-8 / 20)
        x = mode(2000, 2.0) * g
        self.assertLess(ms.swell(mode(2000, 2.0), 0.005), 0.1)
        self.assertAlmostEqual(ms.swell(x, 0.005), 8.0, delta=1.0)
        self.assertGreater(ms.swell(x, 0.005), ms.swell(x, 0.010))

    def test_modulation_faster_than_ten_hertz(self):
        # A level swinging by +-d dB at r Hz reads about d dB at r Hz; slow beating reads nothing.
        for r, d in ((33.0, 2.0), (20.0, 1.0)):
            with self.subTest(rate=r, depth=d):
                x = mode(3000, 4.0) * 10 ** (d * np.sin(2 * np.pi * r * t) / 20)
                depth, rate = ms.fast_modulation(x)
                self.assertAlmostEqual(depth, d, delta=0.15 * d)
                self.assertAlmostEqual(rate, r, delta=1.0)
        slow = mode(3000, 4.0) + mode(3002, 4.0, 0.3)   # beats at 2 Hz
        self.assertLess(ms.fast_modulation(slow)[0], 0.2)


class NoiseEnd(unittest.TestCase):
    def test_a_noise_cut_off_above_the_ring_steps(self):
        # A ring under an exponentially decaying noise burst that stops at 80 ms. The step is
        # the burst's power over the ring's just before the cut: 10 log10(1 + N / R), with N
        # and R the mean powers of the 5 ms before it (the ring's cos^2 averages to 1/2).
        ring = mode(3000, 1.5, 0.01)
        cut = int(0.08 * SR)
        w = int(0.005 * SR)
        for tau, amp in ((0.027, 1.0), (0.012, 1.0), (0.027, 0.0)):
            with self.subTest(tau=tau, amp=amp):
                burst = amp * np.exp(-t / tau) * noise(3)
                burst[cut:] = 0.0
                N = np.mean(burst[cut - w:cut] ** 2)
                R = np.mean(ring[cut - w:cut] ** 2)
                want = 10 * np.log10(1 + N / R)
                got = ms.noise_end_step(ring + burst, ring, ends=(cut,))
                self.assertAlmostEqual(got, want, delta=0.3)
        loud = np.exp(-t / 0.027) * noise(3)
        loud[cut:] = 0.0
        # the burst still 10 dB over the ring: a step of about 10 dB, the fault heard as a cut-off
        self.assertGreater(ms.noise_end_step(ring + loud, ring, ends=(cut,)), 8.0)
        # gone 60 dB under its peak, far under the ring: no step
        quick = np.exp(-t / 0.008) * noise(3)
        quick[cut:] = 0.0
        self.assertLess(ms.noise_end_step(ring + quick, ring, ends=(cut,)), 0.1)

    def test_the_worst_of_the_possible_ends(self):
        # the noise stops at the later end: the earlier end, where more of it is left, counts
        ring = mode(3000, 1.5, 0.01)
        burst = np.exp(-t / 0.02) * noise(4)
        burst[4096:] = 0.0
        both = ms.noise_end_step(ring + burst, ring)
        self.assertAlmostEqual(both, ms.noise_end_step(ring + burst, ring, ends=(3840,)), delta=1e-9)
        self.assertGreater(both, ms.noise_end_step(ring + burst, ring, ends=(4096,)))


class Ranks(unittest.TestCase):
    def test_rank_correlation(self):
        self.assertAlmostEqual(ms.spearman([1, 2, 3, 4], [10, 30, 20, 40]), 0.8)
        self.assertAlmostEqual(ms.spearman([1, 2, 3], [5, 5, 7]), np.sqrt(3) / 2)


class Verdicts(unittest.TestCase):
    def test_an_open_gap_holds_its_value_and_never_hides_a_worse_one(self):
        # (value, direction, limit, value reached or None, verdict)
        cases = ((12.9, "<=", 13, None, "ok"), (13.2, "<=", 13, None, "FAIL"),
                 (13.2, "<=", 13, 13.2, "OPEN"), (13.5, "<=", 13, 13.2, "FAIL"),
                 (12.5, "<=", 13, 13.2, "ok"), (47.0, ">=", 50, 47.37, "FAIL"),
                 (47.4, ">=", 50, 47.37, "OPEN"), (float("nan"), "<=", 13, 13.2, "FAIL"))
        for v, op, lim, reached, want in cases:
            with self.subTest(v=v, op=op, reached=reached):
                self.assertEqual(check_sound.verdict(v, op, lim, reached), want)


class Join(unittest.TestCase):
    def test_a_mode_that_starts_with_the_ring_rises_across_the_join(self):
        # A 300 Hz tone rings throughout; a 1 kHz mode of level a (re the tone) starts at
        # 50 ms, fading in to 70 ms: its band gains as much as it stood under the noise
        # floor before, and only within 30 dB of the strongest band does it count.
        floor = noise(5) * 1e-5
        for a_db, counted in ((-10, True), (-40, False)):
            with self.subTest(level=a_db):
                fade = np.clip((t - 0.05) / 0.02, 0, 1)
                x = mode(300, 5.0) + 10 ** (a_db / 20) * fade * np.cos(2 * np.pi * 1000 * t) + floor
                rise, band = tg.join_rise(x, 0.05, 0.07)
                if counted:
                    self.assertGreater(rise, 40)
                    self.assertAlmostEqual(band, 1016, delta=1)
                else:
                    self.assertLess(rise, 3)
        # a mode that only decays: every band falls across the join
        self.assertLess(tg.join_rise(mode(300, 1.0) + floor, 0.05, 0.07)[0], 0.0)

    def test_the_ring_window_follows_the_pitch(self):
        # 50 and 20 ms at the measured size and pitch, longer for a bigger or lower-tuned drum
        for st, tune, dtune, rate, want in ((0, 0, 0, 48000, (0.05, 0.07)), (-12, 0, 0, 48000, (0.1, 0.14)),
                                            (0, 3, 9, 96000, (0.025, 0.035)), (0, 0, 0, 44100, (0.05, 0.07))):
            with self.subTest(st=st, tune=tune, dtune=dtune, rate=rate):
                got = tg.ring_window(st, tune, dtune, rate)
                self.assertAlmostEqual(got[0], want[0], delta=1 / rate)
                self.assertAlmostEqual(got[1], want[1], delta=1 / rate)


class Tone(unittest.TestCase):
    def test_the_next_partial_stands_under_the_strongest_by_their_level_ratio(self):
        for a_db in (-6, -15):
            with self.subTest(level=a_db):
                x = mode(120, 3.0) + mode(190, 3.0, 10 ** (a_db / 20))
                fp, share, gap = tg.tone_lead(x)
                self.assertAlmostEqual(fp, 120, delta=1)
                self.assertAlmostEqual(gap, -a_db, delta=0.5)

    def test_a_low_partial_holds_its_energy_in_the_window_lobe(self):
        # one mode alone at 70 Hz: its energy lies within the Hann window's main lobe, wider
        # than 2 % of 70 Hz
        self.assertGreater(ms.strongest_partial(mode(70, 3.0))[1], 99)


class Crack(unittest.TestCase):
    def test_hiss_is_the_level_above_two_kilohertz_re_the_peak(self):
        # A tone of peak 1 (1 ms RMS 1/sqrt 2) and white noise of RMS s at 10-20 ms: above
        # 2 kHz the noise keeps (24 - 2) / 24 of its power, and its loudest 1 ms RMS lies a
        # little over its mean.
        for s_db in (-20, -35):
            with self.subTest(level=s_db):
                n = noise(6) * 10 ** (s_db / 20) / np.sqrt(2) * ((t >= 0.005) & (t < 0.025))
                want = s_db + 10 * np.log10(22 / 24)
                self.assertAlmostEqual(tg.hiss(mode(200, 1.0) + n), want, delta=1.5)

    def test_rise_time_of_a_ramp(self):
        # a tone whose amplitude ramps up linearly for T: 10 to 90 % takes 0.8 T
        for T in (0.002, 0.006):
            with self.subTest(T=T):
                x = np.minimum(t / T, 1) * mode(400, 1.0)
                self.assertAlmostEqual(tg.rise_time(x), 0.8 * T * 1000, delta=0.15)


class FirstFifty(unittest.TestCase):
    def test_level_and_centroids_of_tones(self):
        self.assertAlmostEqual(tg.level50(mode(500, 1e9)), -3.01, delta=0.05)
        # power weighting: two tones of amplitudes 1 and 1/2 lie at (f1 + f2 / 4) / (5 / 4)
        two = mode(400, 1e9) + mode(1600, 1e9, 0.5)
        self.assertAlmostEqual(tg.power_centroid(two), (400 + 1600 / 4) / 1.25, delta=15)
        # tones starting from zero (sines): the centroid follows the tone (the leakage of the
        # window's flat start lifts each alike)
        sine = lambda f: mode(f, 1e9, phase=-np.pi / 2)   # noqa: E731
        self.assertAlmostEqual(tg.attack_centroid(sine(2000)) / tg.attack_centroid(sine(1000)), 2.0, delta=0.2)

    def test_the_attack_centroid_hears_a_click_at_the_start(self):
        # the same tone with a click in its first millisecond: the flat window counts the
        # click, the Hann window of the other centroids hardly does
        plain = mode(300, 1e9, phase=-np.pi / 2)
        clicked = plain.copy()
        clicked[:24] += 2.0 * np.hanning(24)
        self.assertGreater(tg.attack_centroid(clicked) / tg.attack_centroid(plain), 1.5)
        self.assertLess(tg.power_centroid(clicked) / tg.power_centroid(plain), 1.1)


class Plates(unittest.TestCase):
    def test_a_single_line_against_beating_pairs(self):
        # one sine: all its energy in one partial, nothing beats; three close pairs (split
        # by 0.5, 3 and 5 Hz) at inharmonic ratios: three partials, two of them beating
        # within 1 to 8 Hz
        one = tg.cymbal_ring(mode(5000, 3.0))
        self.assertGreater(one["share"], 99)
        self.assertEqual((one["close"], one["beating"]), (1, 0))
        pairs = sum(mode(f, 3.0) + mode(f + df, 3.0, 0.8) for f, df in ((3000, 3.0), (4740, 5.0), (7110, 0.5)))
        got = tg.cymbal_ring(pairs)
        self.assertEqual((got["close"], got["beating"]), (3, 2))
        self.assertLess(got["share"], 50)
        self.assertGreater(got["inharmonic"], 3)

    def test_beat_depth_and_rate(self):
        # two modes of amplitudes 1 and a, df apart: the level swings by 20 log10((1 + a) /
        # (1 - a)) peak to peak at df
        for df, a in ((2.0, 0.3), (5.0, 0.5)):
            with self.subTest(df=df, a=a):
                swing, rate = tg.beat(mode(6000, 3.0) + mode(6000 + df, 3.0, a), 6000)
                self.assertAlmostEqual(rate, df, delta=0.3)
                self.assertAlmostEqual(swing, 20 * np.log10((1 + a) / (1 - a)), delta=0.25 * swing)

    def test_whole_number_ratios_read_as_a_series(self):
        series = sum(mode(1000 * k, 3.0, 1 / k) for k in (1, 2, 3))
        self.assertLess(tg.cymbal_ring(series)["inharmonic"], 1)


class EngineSources(unittest.TestCase):
    def test_sources_and_their_options_from_the_build_list(self):
        # the list beside the engine's sources (its folder includes the source tree's root),
        # and the plug-in's list of a checkout from before the folders
        lists = {
            os.path.join("plugin", "Source", "engine", "CMakeLists.txt"): (
                'set(RWK_ENGINE_SOURCES\n    RwkEngine.cpp  # the voices\n    kernels/RwkKernelsAvx2.cpp)\n'
                'target_include_directories(rwk_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")\n'
                'set_property(SOURCE kernels/RwkKernelsAvx2.cpp APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mno-fma)\n',
                ["engine/RwkEngine.cpp", "engine/kernels/RwkKernelsAvx2.cpp"], ""),
            os.path.join("plugin", "CMakeLists.txt"): (
                'set(RWK_ENGINE_SOURCES\n    Source/RwkEngine.cpp\n    Source/RwkKernelsAvx2.cpp)\n'
                'target_include_directories(rwk_engine PUBLIC Source)\n'
                'set_property(SOURCE Source/RwkKernelsAvx2.cpp APPEND PROPERTY COMPILE_OPTIONS\n'
                '             -mavx2 -mno-fma)\n',
                ["RwkEngine.cpp", "RwkKernelsAvx2.cpp"], ""),
        }
        for rel, (text, want, _) in lists.items():
            with self.subTest(list=rel), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path))
                with open(path, "w") as fh:
                    fh.write(text)
                # named from inside the checkout, as the README's command does
                here = os.getcwd()
                os.chdir(root)
                try:
                    sources, options, includes = engine_render.engine_build(".")
                finally:
                    os.chdir(here)
                src = os.path.join(root, "plugin", "Source")
                self.assertEqual(sources, [os.path.join(src, w) for w in want])
                self.assertEqual(includes, [src])
                self.assertEqual(options[sources[0]], [])
                self.assertEqual(options[sources[1]], ["-mavx2", "-mno-fma"])


if __name__ == "__main__":
    unittest.main()
