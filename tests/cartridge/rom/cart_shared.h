/* Test cartridge: what the program ROM and the host-side tests agree on.
 *
 * This header is plain C and is compiled both into the MIPS program ROM
 * and into the host tests, so the tests can recompute exactly what the
 * cartridge drew or measured and compare it with the emulated board.
 */
#ifndef ZV_CART_SHARED_H
#define ZV_CART_SHARED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame pages in RAM1 (physical offsets) and the picture size. */
#define CART_PAGE0 0x30000u
#define CART_PAGE1 0x58000u
#define CART_W 320
#define CART_H 240

/* The result block sits at the start of RAM2 (kseg0 0x88000000). */
#define CART_RESULT_MAGIC 0x5A564331u /* "1CVZ" in memory: set once start-up is done */

typedef struct CartResult {
    uint32_t magic;           /* CART_RESULT_MAGIC once start-up has finished */
    uint32_t frames;          /* vertical blanks seen by the interrupt handler */
    uint32_t vbl_irqs;        /* IP2 interrupts taken */
    uint32_t ata_irqs;        /* IP3 interrupts taken (each acknowledged by a status read) */
    uint32_t syscalls;        /* SYSCALL exceptions taken */
    uint32_t disk_read_sum;   /* checksum of sectors CART_READ_LBA.. as read through the data port */
    uint32_t disk_write_sum;  /* checksum of the sector the cartridge wrote */
    uint32_t disk_verify_sum; /* checksum of that sector read back */
    uint32_t ata_status;      /* final status seen by the busy poll */
    uint32_t snd_sent;        /* sound commands sent */
    uint32_t snd_acked;       /* sound commands the sound board took (status back to ready) */
    uint32_t snd_sum;         /* checksum over the acknowledged commands */
    uint32_t fp_sum;          /* result of cart_fp_work(CART_FP_SEED) */
    uint32_t dsw_start;       /* DIP word read at start-up */
    uint32_t test_frames;     /* frames in which the DIP word showed the test switch */
    uint32_t stage;           /* progress marker (CART_STAGE_*) */
    uint32_t p1;              /* last player words read */
    uint32_t p2;
    uint32_t last_cmd;      /* last sound command sent */
    uint32_t ident0;        /* IDENTIFY word 0 */
    uint32_t ident_sectors; /* IDENTIFY words 60-61 */
    uint32_t other_exc;     /* exceptions that were neither interrupts nor system calls */
} CartResult;

enum {
    CART_STAGE_BOOT = 1,
    CART_STAGE_FP = 2,
    CART_STAGE_DISK = 3,
    CART_STAGE_SOUND = 4,
    CART_STAGE_FRAMES = 5
};

/* Disk exchange. */
#define CART_READ_LBA 1u
#define CART_READ_COUNT 4u
#define CART_WRITE_LBA 10u

/* Sound commands: CART_CMD_PITCH | k sets the tone's step to k (1..255);
 * k = 0 (CART_CMD_BUSY) silences the tone and sets the DSP to work between
 * its interrupts instead of waiting in IDLE. */
#define CART_CMD_PITCH 0x0100u
#define CART_CMD_BUSY CART_CMD_PITCH

/* DIP switch read at start-up, active low: the busy mode, in which the
 * frame loop works instead of waiting for the vertical blank and the sound
 * board is sent CART_CMD_BUSY (for benchmarks of a busy board). */
#define CART_DSW_BUSY 0x4000u
#define CART_SOUND_PERIOD 64u /* frames between two pitch commands in the frame loop */

#define CART_FP_SEED 12345u

/* Rolling checksum of 16-bit words. */
static inline uint32_t cart_sum16(uint32_t sum, uint32_t word) {
    return (sum * 31u) ^ (word & 0xFFFFu);
}

/* Byte j of sector lba of the generated disk image (sector 0 holds the label). */
static inline uint8_t cart_disk_byte(uint32_t lba, uint32_t j) {
    return (uint8_t)(lba * 31u + j * 7u + (j >> 8) + 0x5Au);
}

/* Word i of the sector the cartridge writes. */
static inline uint16_t cart_write_word(uint32_t i) {
    return (uint16_t)(0xA5A5u ^ (i * 0x0123u));
}

/* Pitch command sent for frame n of the frame loop (n a multiple of CART_SOUND_PERIOD). */
static inline uint32_t cart_pitch_cmd(uint32_t n, uint32_t p1) {
    return CART_CMD_PITCH | (((n / CART_SOUND_PERIOD) * 37u + (~p1 & 0xFFu)) % 255u + 1u);
}

/* Draws the picture of frame n for the given player words and DIP word into
 * a 320x240 page of 16-bit pixels. */
void cart_draw(uint16_t* page, uint32_t n, uint32_t p1, uint32_t p2, uint32_t dsw);

/* Some floating-point work; returns a checksum of the bits it produced. */
uint32_t cart_fp_work(uint32_t seed);

#ifdef __cplusplus
}
#endif

#endif
