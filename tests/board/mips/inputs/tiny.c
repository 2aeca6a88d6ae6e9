// A tiny guest program built in several wrong ways to test mips_run's
// input checks (big-endian, 64-bit, too large, an unserved system call).
#include "../rt.h"

#ifdef TOO_LARGE
static volatile u8 big[9 << 20];
#endif

int main(void) {
#ifdef TOO_LARGE
    big[0] = 1;
#endif
#ifdef BAD_CALL
    sys3(6000, 0, 0, 0);  // read: not served
#endif
    puts_("tiny\n");
    return 3;
}
