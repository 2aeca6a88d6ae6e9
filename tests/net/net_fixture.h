// Shared pieces of the net tests: a clock the test drives, Python helpers
// run as child processes, a plain UDP socket, and a bare board that answers the session's
// frame actions the way the real board does.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/net_session.h"

namespace nettest {

// Virtual milliseconds: each sleep advances them by `scale` times its
// length and really sleeps 1 ms, so a peer process keeps up while long
// time-outs pass quickly.
struct FakeClock {
    static inline uint64_t ms = 1000;
    static inline uint32_t scale = 50;
    static uint64_t now() { return ms; }
    static void sleep(uint32_t n) {
        ms += uint64_t(n) * scale;
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    static NetClock clock() { return {now, sleep}; }
};

inline std::string script(const char* name) {
    return std::string(ZV_NET_TEST_DIR) + "/" + name;
}

// A Python script as a child process with its standard output readable.
class Child {
  public:
    explicit Child(const std::string& args) {
        std::string cmd = std::string(ZV_PYTHON3) + " " + args;
        pipe_ = popen(cmd.c_str(), "r");
    }
    ~Child() { finish(); }
    std::string line() {
        std::string s;
        int c;
        while (pipe_ && (c = std::fgetc(pipe_)) != EOF && c != '\n') s.push_back(char(c));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    // Waits for the end; its exit code (-1 when it did not run).
    int finish() {
        if (!pipe_) return code_;
        while (std::fgetc(pipe_) != EOF) {
        }
        int st = pclose(pipe_);
        pipe_ = nullptr;
        code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return code_;
    }

  private:
    FILE* pipe_ = nullptr;
    int code_ = -1;
};

// A socket of the test's own on 127.0.0.1 (port chosen by the system).
struct Raw {
    UdpSocket s;
    Raw() { EXPECT_EQ(s.open(0), UdpSocket::OpenResult::kOk); }
    UdpAddr addr() const { return {0x7F000001, s.local_port()}; }
    void send(uint16_t port, const void* data, int len) { s.send_to({0x7F000001, port}, data, len); }
    // Waits a little for one datagram; its length or -1.
    int recv(void* buf, int cap) {
        for (int i = 0; i < 200; ++i) {
            int n = s.recv_from(buf, cap, nullptr);
            if (n >= 0) return n;
            usleep(1000);
        }
        return -1;
    }
};

// Hooks that do nothing but count and keep the status lines.
struct HookLog {
    std::vector<std::string> status;
    std::vector<double> paces;
    int presents = 0;
    int audio_on = 0, audio_off = 0;
    std::function<uint32_t(int, uint64_t)> poll = [](int, uint64_t) { return 0xFFFFFFFFu; };
    std::function<bool()> pump = [] { return true; };

    NetHooks hooks() {
        NetHooks h;
        h.poll = [this](int p, uint64_t f) { return poll(p, f); };
        h.pump = [this] { return pump(); };
        h.present = [this](const uint16_t*) { ++presents; };
        h.pace = [this](double x) { paces.push_back(x); };
        h.audio = [this](bool play) { ++(play ? audio_on : audio_off); };
        h.status = [this](const char* t) { status.emplace_back(t); };
        return h;
    }
};

// Runs a session's frame answers on a board that has no CPU: a frame runs
// by counting it, a restore puts the snapshot's counter back first. The
// board's only other state is a running mix of every input word it ran
// with (in latchb0, which snapshots keep), so two boards that ran the same
// inputs hold the same snapshot; the picture it hands over shows that mix
// (its first two pixels).
struct BareBoard {
    Machine m;
    std::vector<InputFrame> ran;  // inputs by frame number, as last run
    // The mix of inputs a board that ran `inputs` from the first frame holds.
    static uint32_t mix(uint32_t state, const InputFrame& in) {
        return ((state ^ in.p1) * 16777619u ^ in.p2) * 16777619u;
    }
    FrameAction step(NetSession& s) {
        m.fb[0] = uint16_t(m.latchb0);
        m.fb[1] = uint16_t(m.latchb0 >> 16);
        InputFrame in;
        FrameAction a = s.on_vblank(m, m.fb, in);
        if (a == FrameAction::RestoreSnapshot && m.pending_snapshot) {
            m.frame = m.pending_snapshot->frame;
            m.latchb0 = m.pending_snapshot->latchb0;
            m.pending_snapshot = nullptr;
        }
        if (a == FrameAction::Redirect || a == FrameAction::RestoreSnapshot) {
            if (ran.size() <= m.frame) ran.resize(m.frame + 1);
            ran[m.frame] = in;
            m.latchb0 = mix(m.latchb0, in);
            ++m.frame;
        }
        return a;
    }
};

}  // namespace nettest
