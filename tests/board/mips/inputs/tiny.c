// A tiny guest program built in several wrong ways to test mips_run's
// input checks (big-endian, 64-bit, too large, an unserved system call),
// and right ways: one whose only writable data is zeroed (a .bss-only
// segment that takes no bytes from the file), one that loads a halfword
// from address 1 (this CPU takes no address error: it reads the bytes
// there and goes on).
#include "../rt.h"

#ifdef TOO_LARGE
static volatile u8 big[9 << 20];
#endif
#ifdef BSS_ONLY
static volatile u8 zeroed[1 << 20];
#endif

int main(void) {
#ifdef TOO_LARGE
    big[0] = 1;
#endif
#ifdef BSS_ONLY
    zeroed[12345] = 1;
    if (zeroed[12345] != 1 || zeroed[0] != 0) return 4;
#endif
#ifdef NULL_LH
    __asm__ volatile("lh $t3, 1($zero)" ::: "t3");
#endif
#ifdef BAD_CALL
    sys3(6000, 0, 0, 0);  // read: not served
#endif
    puts_("tiny\n");
    return 3;
}
