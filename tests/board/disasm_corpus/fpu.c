/* Floating-point code for the disassembler corpus: compiled for MIPS III, never run. */
#include <stdint.h>

/* Each partial result feeds r and r feeds the return value, so no addition, subtraction,
   multiplication or division in either precision can be dropped. c / d is computed in single
   precision and widened afterwards. */
double mix(double a, double b, float c, float d) {
    double r = a * b + (double)(c / d);
    r -= a / b;
    r += (double)(c * d - c);
    return r < 0 ? -r : r;
}

float mixf(float a, float b) {
    return a * a + b / a - (a - b);
}

/* Each test adds its own power of two, so the sum tells which ones held: a = b = 1 and c = d = 2
   give 2 + 4 + 16 = 22. With a NaN in a or b the three ordered tests on them fail and 32 is added. */
int compare(double a, double b, float c, float d) {
    int n = 0;
    if (a < b) n += 1;
    if (a <= b) n += 2;
    if (a == b) n += 4;
    if (c > d) n += 8;
    if (c >= d) n += 16;
    if (__builtin_isunordered(a, b)) n += 32;
    return n;
}

int32_t to_int(double a) {
    return (int32_t)a;
}
int64_t to_long(double a) {
    return (int64_t)a;
}
int32_t to_intf(float a) {
    return (int32_t)a;
}
double from_int(int32_t a) {
    return (double)a;
}
double from_long(int64_t a) {
    return (double)a;
}
float from_intf(int32_t a) {
    return (float)a;
}
float narrow(double a) {
    return (float)a;
}
double widen(float a) {
    return (double)a;
}
double absd(double a) {
    return __builtin_fabs(a);
}
float negf(float a) {
    return -a;
}
double root(double a) {
    return __builtin_sqrt(a);
}
float rootf(float a) {
    return __builtin_sqrtf(a);
}

double dot(const double* x, const float* y, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * (double)y[i];
    return s;
}

void scale(double* x, float* y, int n, double k) {
    for (int i = 0; i < n; ++i) {
        x[i] *= k;
        /* k is a double, so y[i] is widened, multiplied in double precision and narrowed back. */
        y[i] = (float)(y[i] * k);
    }
}

/* The union hands over the bit pattern without a numeric conversion: 1.0 gives 0x3FF0000000000000. */
uint64_t bits(double a) {
    union {
        double d;
        uint64_t u;
    } v = {a};
    return v.u;
}

float from_bits(uint32_t u) {
    union {
        uint32_t u;
        float f;
    } v = {u};
    return v.f;
}

void fpu_ops(void) {
    __asm__ volatile("cfc1 $2, $31\n\tctc1 $2, $31");
    __asm__ volatile("round.w.d $f0, $f2\n\ttrunc.w.s $f0, $f2\n\tceil.w.d $f4, $f6\n\tfloor.w.s $f4, $f6");
    __asm__ volatile("round.l.d $f0, $f2\n\ttrunc.l.s $f0, $f2\n\tceil.l.d $f4, $f6\n\tfloor.l.s $f4, $f6");
    __asm__ volatile("cvt.s.w $f0, $f2\n\tcvt.d.l $f0, $f2\n\tcvt.l.d $f0, $f2\n\tcvt.w.s $f0, $f2");
    __asm__ volatile("mov.d $f0, $f2\n\tneg.d $f0, $f2\n\tabs.s $f0, $f2");
    /* This statement and the next two hold fifteen of the sixteen compare conditions; c.eq is the
       one left out, and == in compare() calls for it. */
    __asm__ volatile(
        "c.f.d $f0, $f2\n\tc.un.s $f0, $f2\n\tc.ueq.d $f0, $f2\n\tc.olt.s $f0, $f2\n\tc.ult.d $f0, $f2");
    __asm__ volatile(
        "c.ole.s $f0, $f2\n\tc.ule.d $f0, $f2\n\tc.sf.s $f0, $f2\n\tc.ngle.d $f0, $f2\n\tc.seq.s $f0, $f2");
    __asm__ volatile(
        "c.ngl.d $f0, $f2\n\tc.lt.s $f0, $f2\n\tc.nge.d $f0, $f2\n\tc.le.s $f0, $f2\n\tc.ngt.d $f0, $f2");
    __asm__ volatile("bc1t 1f\n\tnop\n\tbc1f 1f\n\tnop\n\tbc1tl 1f\n\tnop\n\tbc1fl 1f\n\tnop\n1:");
    __asm__ volatile("dmfc1 $2, $f4\n\tdmtc1 $2, $f4\n\tldc1 $f6, 8($4)\n\tsdc1 $f6, -8($4)");
}
