"""Reads a 16-bit mono WAV file and prints its rate, then the frequency of
the sawtooth in each window given as START:END sample indices (one line
each). A sawtooth's cycle ends where the signal drops by more than half the
range the window spans."""
import sys
import wave

w = wave.open(sys.argv[1], "rb")
assert w.getnchannels() == 1 and w.getsampwidth() == 2, w.getparams()
rate = w.getframerate()
raw = w.readframes(w.getnframes())
s = [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw), 2)]
print(rate, len(s))
for arg in sys.argv[2:]:
    a, b = (int(x) for x in arg.split(":"))
    a, b = max(a, 1), min(b, len(s))
    drop = (max(s[a:b]) - min(s[a:b])) / 2
    wraps = [i for i in range(a, b) if s[i] - s[i - 1] < -drop]
    f = (len(wraps) - 1) * rate / (wraps[-1] - wraps[0]) if len(wraps) > 1 else 0.0
    print("%.3f" % f)
