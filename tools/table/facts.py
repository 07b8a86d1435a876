"""The table's fixed facts: bands, levels, kinds, counts and the ends of every
range of the measured arrays, and the engine's timing at the reference rate."""

SR = 48000.0
N50 = 2400          # first 50 ms: the hit's level, the ring's start
NXF = 960           # strike-to-ring cross-fade
NEND = 3600         # the join is checked up to 75 ms
JOIN_FROM = 2160    # from 45 ms
WIN = 240           # in 5 ms windows
NOISE_END = 3840    # the strike noise runs for the first 80 ms
JOIN_LIMIT = 6.0    # dB between consecutive windows
LEVEL_LIMIT = 1.0   # dB

BAND_FC = [1341.640786499874, 2323.7900077244503, 3674.234614174767,
           5612.486080160912, 8774.964387392121, 14071.247279470288]
BAND_Q = [1.6770509831248424, 1.9364916731037085, 2.449489742783178,
          2.244994432064365, 2.19374109684803, 2.0101781827814698]
NBK = [10.834613282863103, 8.738104152384807, 7.982640178834132,
       6.358081678768037, 5.4967172405482465, 5.126711565922542]
NB = 6

SET_NAMES = ["barrel", "tiny", "frame", "cymbal"]
DB = {
    "barrel": [-20.75, -16.54, -14.63, -21.28, -13.85, -17.09, -12.21, -19.57, -15.15, -9.38,
               -8.47, -28.62, -20.94, -9.99, -7.74, -26.76, -25.39, -23.58, -23.89, -21.32,
               -19.89, -12.71, -12.55, -18.2],
    "tiny": [-37.52, -31.76, -23.66, -20.99, -26.84, -31.06, -32.2, -27.78, -26.74, -27.74,
             -18.85, -14.77, -16.19, -10.96, -14.32, -16.6, -16.29, -16.37, -19.39, -13.86,
             -15.16, -17.07, -22.09, -16.04],
    "frame": [-25.29, -15.76, -11.9, -8.48, -22.08, -12.52, -16.81, -29.63, -15.99, -13.57],
    "cymbal": [-34.29, -25.55, -18.17, -26.56, -19.64, -18.37, -28.3, -19.4, -16.54, -12.95],
}
KINDS = {
    "barrel": "oooooooooooddddodddddddd",
    "tiny": "dddddddddooooooooooooooo",
    "frame": "oooooodddd",
    "cymbal": "ddddddoooo",
}
RING_COUNT = {"barrel": 32, "tiny": 32, "frame": 64, "cymbal": 64}
STRIKE_COUNT = {"barrel": (14, 19), "tiny": (15, 19), "frame": (14, 18)}

# Ranges of the measured values per set and kind: ring f, ring T, ring |A| at most,
# strike f, strike T, strike |A| at most, noise peak dB, late level dB, late decay s.
# Each minimum and maximum is held by one value of the cell.
CELLS = {
    ("barrel", True): dict(rf=(59.289, 1943.0), rT=(0.0499, 2.5), ra=0.1831,
                           sf=(38.51, 1943.0), sT=(0.00501, 6.946), sa=2.266,
                           pk=(-68.67, -10.81), lv=None, ld=None),
    ("barrel", False): dict(rf=(61.14, 1624.0), rT=(0.0189, 0.6), ra=0.09626,
                            sf=(33.96, 1222.0), sT=(0.00487, 3.121), sa=6.547,
                            pk=(-55.2, -15.76), lv=(-88.93, -47.76), ld=(0.06, 0.1291)),
    ("tiny", True): dict(rf=(120.6, 4073.0), rT=(0.0318, 2.5), ra=0.06573,
                         sf=(101.8, 1917.0), sT=(0.00325, 8.377), sa=4.55,
                         pk=(-54.03, -6.675), lv=None, ld=None),
    ("tiny", False): dict(rf=(74.55, 3961.0), rT=(0.0168, 0.6), ra=0.04791,
                          sf=(69.78, 1843.0), sT=(0.00352, 4.17), sa=1.053,
                          pk=(-62.73, -14.13), lv=(-94.19, -55.43), ld=(0.1049, 1.0)),
    ("frame", True): dict(rf=(116.6, 2417.0), rT=(0.0542, 3.0), ra=0.3238,
                          sf=(62.9, 1533.0), sT=(0.01072, 4.387), sa=0.6278,
                          pk=(-60.76, -27.22), lv=None, ld=None),
    ("frame", False): dict(rf=(120.6, 2651.0), rT=(0.0938, 3.0), ra=0.1471,
                           sf=(32.111, 1410.0), sT=(0.01165, 5.585), sa=0.5588,
                           pk=(-51.11, -6.682), lv=None, ld=None),
    ("cymbal", True): dict(rf=(1671.0, 15940.0), rT=(0.0214, 9.0), ra=0.399,
                           sf=(694.4, 13591.2), sT=(0.02007, 123.31242), sa=0.3607,
                           pk=(-45.05, -16.27), lv=None, ld=None),
    ("cymbal", False): dict(rf=(629.7, 15988.892), rT=(0.0201, 0.6), ra=0.01101,
                            sf=None, sT=None, sa=None,
                            pk=(-51.07, -7.801), lv=(-84.32, -56.23), ld=(0.1154, 0.5132)),
}
NB_TIME = (0.00025, 0.003)    # peak time and rise, s
NB_FAST = (0.001, 0.03)       # fast decay, s
NB_TAIL = (-45.0, -8.0)       # tail level against the peak, dB
NB_EQUAL = 287                # bands whose noise starts with the strike (peak time = rise)
LT_NONE = -200.0
LT_NONE_DECAY = 0.05
LT_NONE_HITS = 8              # barrel damped hits without late noise in bands 4 and 5
