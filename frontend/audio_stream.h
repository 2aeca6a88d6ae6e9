// The playback stream in front of the sound device: the main thread puts
// mono 16-bit samples at the board's rate, the device's callback reads them
// out at the device's rate through a linear-interpolating resampler. The
// main thread steers it by a frequency ratio (above 1 plays faster and so
// drains the queue) and a gain, and reads how much input is still queued.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The stream without a device or a lock: a queue of input samples and the
// read position between two of them.
class Resampler {
  public:
    struct Counts {
        uint64_t consumed = 0;  // input samples read out
        uint64_t produced = 0;  // output frames made from input
        uint64_t silent = 0;    // output frames of silence (queue empty)
    };

    // Input rate times ratio over output rate: input samples per output frame.
    void set_rates(double in_rate, double out_rate);
    void set_ratio(double ratio);
    void set_gain(float gain) { gain_ = gain; }
    double in_rate() const { return in_rate_; }
    double ratio() const { return ratio_; }
    float gain() const { return gain_; }

    void put(const int16_t* samples, size_t count);
    // Bytes of input (2 per sample) not read out yet.
    size_t queued_bytes() const { return 2 * (buf_.size() - head_); }
    void clear();
    // Fills `frames` output frames of `channels` equal samples each; frames
    // for which the queue is empty are silence.
    void read(int16_t* out, size_t frames, int channels);
    const Counts& counts() const { return counts_; }

  private:
    void update_step();

    std::vector<int16_t> buf_;
    size_t head_ = 0;  // next input sample
    float prev_ = 0;   // the input sample before it
    double frac_ = 0;  // position between prev_ and buf_[head_], 0..1
    double step_ = 1;
    double in_rate_ = 31250, out_rate_ = 31250, ratio_ = 1;
    float gain_ = 1;
    Counts counts_;
};

// The resampler behind a lock, drained by an SDL audio device. Without an
// open device it still queues (and can be read by hand).
class AudioStream {
  public:
    AudioStream() = default;
    // A stream without a device, read by hand (`read`) at `read_rate`
    // samples a second, as a device of that rate would read it.
    explicit AudioStream(int read_rate) : out_rate_(read_rate) { rs_.set_rates(rs_.in_rate(), read_rate); }
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream() { close(); }

    // Opens the default playback device (paused) for input at `in_rate`.
    // False with SDL's message when no device opens.
    bool open(int in_rate, std::string* err = nullptr);
    void close();
    bool is_open() const { return dev_ != 0; }
    void resume();
    int device_rate() const { return out_rate_; }

    void set_input_rate(int rate);
    void set_ratio(double ratio);
    void set_gain(float gain);
    double ratio() const;
    size_t queued() const;  // bytes of input waiting
    void clear();
    void put(const int16_t* samples, size_t count);
    // What the device callback does, for a stream without a device.
    void read(int16_t* out, size_t frames, int channels);
    Resampler::Counts counts() const;

  private:
    static void SDLCALL fill(void* self, Uint8* stream, int len);

    mutable std::mutex mu_;
    Resampler rs_;
    SDL_AudioDeviceID dev_ = 0;
    int out_rate_ = 0;
    int channels_ = 1;
};
