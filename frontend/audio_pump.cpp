/*
 * Queues one frame of board sound in a fixed order: rate change, queue check, speed correction,
 * filter, then put, so the target and the filter both work from the rate just set.
 */
#include "frontend/audio_pump.h"

#include <algorithm>

#include "frontend/audio_stream.h"
#include "frontend/lowpass.h"

double stream_ratio(double queued, double target) {
    double r = 1 + 0.01 * (queued - target) / target;
    return std::clamp(r, 0.98, 1.02);
}

void feed_stream(AudioStream& stream, double& stream_rate, double board_rate, double latency_s,
                 LowPass* filter, int16_t* samples, size_t count) {
    double rate = board_rate > 0 ? board_rate : kDefaultSampleRate;
    if (rate != stream_rate) {
        stream.set_input_rate(int(rate + 0.5));
        stream_rate = rate;
    }
    // Bytes, at two per sample: 31250 Hz and 0.04 s give 2500.
    double target = 2 * stream_rate * latency_s;
    double queued = double(stream.queued());
    // A speed change of at most 2 % would take far too long to drain this much.
    if (queued > 4 * target) {
        stream.clear();
        queued = 0;
    }
    stream.set_ratio(stream_ratio(queued, target));
    if (filter) {
        if (filter->rate != stream_rate) filter->set_rate(stream_rate);
        filter->process(samples, count);
    }
    stream.put(samples, count);
}
