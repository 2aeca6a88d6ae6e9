// The "stop after 16" rule of the log lines: one limiter per kind of line
// owns the count; the kind prints its first 16 lines and then falls silent.
#pragma once

class LogLimit {
  public:
    static constexpr int kLines = 16;

    // True when the kind may print one more line (which it then counts).
    bool take() {
        if (left_ <= 0) return false;
        --left_;
        return true;
    }
    // Lines the kind may still print.
    int left() const { return left_; }

  private:
    int left_ = kLines;
};
