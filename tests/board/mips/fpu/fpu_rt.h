// Minimal freestanding run-time for the FPU test programs: write, exit and
// hexadecimal output, for both the n32 (FR=1) and the o32 (FR=0) ABI.
// A program defines `int test_main(void)`; its result is the exit status.
#pragma once

// A program that defines RT_EXIT_GROUP before the include ends with
// exit_group instead of exit.
#if _MIPS_SIM == _ABIO32
#define RT_SYS_WRITE 4004
#define RT_SYS_EXIT 4001
#define RT_SYS_EXIT_GROUP 4246
#else
#define RT_SYS_WRITE 6001
#define RT_SYS_EXIT 6058
#define RT_SYS_EXIT_GROUP 6205
#endif
#ifdef RT_EXIT_GROUP
#undef RT_SYS_EXIT
#define RT_SYS_EXIT RT_SYS_EXIT_GROUP
#endif

typedef unsigned int u32;
typedef unsigned long long u64;

static inline long rt_syscall3(long n, long a, long b, long c) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2)
                 :
                 : "memory", "$3", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25");
    return v0;
}

static char rt_buf[256];
static int rt_len;

static void rt_flush(void) {
    if (rt_len) rt_syscall3(RT_SYS_WRITE, 1, (long)rt_buf, rt_len);
    rt_len = 0;
}

static void rt_putc(char c) {
    if (rt_len == (int)sizeof rt_buf) rt_flush();
    rt_buf[rt_len++] = c;
}

static void rt_puts(const char* s) {
    while (*s) rt_putc(*s++);
}

static void rt_hex32(u32 v) {
    for (int i = 28; i >= 0; i -= 4) rt_putc("0123456789abcdef"[(v >> i) & 15]);
}

static void rt_hex64(u64 v) {
    rt_hex32((u32)(v >> 32));
    rt_hex32((u32)v);
}

static inline u32 rt_bits_s(float f) {
    union {
        float f;
        u32 u;
    } x;
    x.f = f;
    return x.u;
}

static inline u64 rt_bits_d(double d) {
    union {
        double d;
        u64 u;
    } x;
    x.d = d;
    return x.u;
}

static inline float rt_float(u32 u) {
    union {
        float f;
        u32 u;
    } x;
    x.u = u;
    return x.f;
}

static inline double rt_double(u64 u) {
    union {
        double d;
        u64 u;
    } x;
    x.u = u;
    return x.d;
}

// One labelled result line: "label value\n".
static void rt_line32(const char* label, u32 v) {
    rt_puts(label);
    rt_putc(' ');
    rt_hex32(v);
    rt_putc('\n');
}

static void rt_line64(const char* label, u64 v) {
    rt_puts(label);
    rt_putc(' ');
    rt_hex64(v);
    rt_putc('\n');
}

int test_main(void);

void _start(void) __attribute__((noreturn, section(".text.start")));
void _start(void) {
    int status = test_main();
    rt_flush();
    rt_syscall3(RT_SYS_EXIT, status, 0, 0);
    for (;;) {
    }
}
