// Feeding one frame's sound to the playback stream: follow the board's
// sample rate, keep the queue near the target latency by nudging the
// playback speed by at most 2 %, drop a backlog after a long stall, filter
// when asked.
#pragma once

#include <cstddef>
#include <cstdint>

class AudioStream;
struct LowPass;

inline constexpr double kDefaultSampleRate = 31250;

// Playback speed for `queued` bytes against `target` bytes: 1 at the
// target, 0.99 when empty, held within 0.98..1.02.
double stream_ratio(double queued, double target);

// Puts `count` samples (filtered in place when `filter` is given) into the
// stream. `board_rate` is the sound board's rate (0 or less when not known),
// `stream_rate` the rate the stream's input is set to (updated here).
void feed_stream(AudioStream& stream, double& stream_rate, double board_rate, double latency_s,
                 LowPass* filter, int16_t* samples, size_t count);
