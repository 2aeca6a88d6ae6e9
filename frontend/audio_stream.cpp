/*
 * Carries mono samples from the thread that makes them to the SDL device through one queue. `put`
 * appends input; the device callback goes through `fill` to the resampler's `read`, which advances
 * by in_rate * ratio / out_rate input samples per output frame. The callback runs on a thread of
 * SDL's, so AudioStream's calls into the resampler hold `mu_`. A device opens paused: `resume`
 * must follow `open` before it drains anything.
 */
#include "frontend/audio_stream.h"

#include <algorithm>
#include <cmath>

void Resampler::update_step() {
    step_ = out_rate_ > 0 ? in_rate_ * ratio_ / out_rate_ : 1;
}

void Resampler::set_rates(double in_rate, double out_rate) {
    in_rate_ = in_rate;
    out_rate_ = out_rate;
    update_step();
}

void Resampler::set_ratio(double ratio) {
    ratio_ = ratio;
    update_step();
}

void Resampler::put(const int16_t* samples, size_t count) {
    // Read samples are dropped only once they outnumber those still waiting, so each erase moves
    // fewer samples than it frees.
    if (head_ > 4096 && head_ * 2 > buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(head_));
        head_ = 0;
    }
    buf_.insert(buf_.end(), samples, samples + count);
}

void Resampler::clear() {
    buf_.clear();
    head_ = 0;
    prev_ = 0;
    frac_ = 0;
}

void Resampler::read(int16_t* out, size_t frames, int channels) {
    const size_t end = buf_.size();
    for (size_t f = 0; f < frames; ++f) {
        // At 31250 Hz in and 48000 out the step is about 0.651: the position goes 0, 0.651, 1.302,
        // and the third frame takes one sample and goes on from 0.302.
        while (frac_ >= 1.0 && head_ < end) {
            prev_ = buf_[head_++];
            frac_ -= 1.0;
            ++counts_.consumed;
        }
        int16_t v = 0;
        // Interpolation needs a sample ahead of the position, so taking the last queued one also
        // ends here.
        if (head_ == end) {
            // Ran dry: silence, and start again from silence when input comes.
            prev_ = 0;
            frac_ = 0;
            ++counts_.silent;
        } else {
            float y = prev_ + (float(buf_[head_]) - prev_) * float(frac_);
            long s = std::lroundf(y * gain_);
            // A gain above 1 can leave the 16-bit range: 20000 at gain 2 is held at 32767 instead
            // of wrapping.
            v = int16_t(std::clamp(s, -32768L, 32767L));
            frac_ += step_;
            ++counts_.produced;
        }
        for (int c = 0; c < channels; ++c) *out++ = v;
    }
}

bool AudioStream::open(int in_rate, std::string* err) {
    close();
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 480;  // 10 ms at 48 kHz
    want.callback = &AudioStream::fill;
    want.userdata = this;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev == 0) {
        if (err) *err = SDL_GetError();
        return false;
    }
    std::lock_guard lock(mu_);
    dev_ = dev;
    out_rate_ = have.freq;
    channels_ = have.channels;
    rs_.set_rates(in_rate, have.freq);
    return true;
}

void AudioStream::close() {
    // Called without holding `mu_`: the callback takes that lock, so waiting for it here with the
    // lock held would deadlock.
    if (dev_ != 0) SDL_CloseAudioDevice(dev_);  // waits for the callback to end
    dev_ = 0;
}

void AudioStream::resume() {
    if (dev_ != 0) SDL_PauseAudioDevice(dev_, 0);
}

void AudioStream::set_input_rate(int rate) {
    std::lock_guard lock(mu_);
    // With no output rate known, input and output rates are equal and the step is just the ratio.
    rs_.set_rates(rate, out_rate_ > 0 ? out_rate_ : rate);
}

void AudioStream::set_ratio(double ratio) {
    std::lock_guard lock(mu_);
    rs_.set_ratio(ratio);
}

void AudioStream::set_gain(float gain) {
    std::lock_guard lock(mu_);
    rs_.set_gain(gain);
}

double AudioStream::ratio() const {
    std::lock_guard lock(mu_);
    return rs_.ratio();
}

size_t AudioStream::queued() const {
    std::lock_guard lock(mu_);
    return rs_.queued_bytes();
}

void AudioStream::clear() {
    std::lock_guard lock(mu_);
    rs_.clear();
}

void AudioStream::put(const int16_t* samples, size_t count) {
    std::lock_guard lock(mu_);
    rs_.put(samples, count);
}

void AudioStream::read(int16_t* out, size_t frames, int channels) {
    std::lock_guard lock(mu_);
    rs_.read(out, frames, channels);
}

Resampler::Counts AudioStream::counts() const {
    std::lock_guard lock(mu_);
    return rs_.counts();
}

void SDLCALL AudioStream::fill(void* self, Uint8* stream, int len) {
    auto* s = static_cast<AudioStream*>(self);
    // `len` counts bytes: 1920 for a stereo device is 1920 / (2 * 2) = 480 frames.
    size_t frames = size_t(len) / (2 * size_t(s->channels_));
    s->read(reinterpret_cast<int16_t*>(stream), frames, s->channels_);
}
