/* Test cartridge: start-up checks (floating point, DIP word, system call,
 * disk, sound board) and then the frame loop that draws one picture per
 * vertical blank and shows it through latch 0x80. Everything it measured
 * is left in the result block at the start of RAM2. */
#include "cart_shared.h"

#define IO(a) (*(volatile uint32_t*)(0xB0000000u + (a)))
#define IO16(a) (*(volatile uint16_t*)(0xB0000000u + (a)))
#define IO8(a) (*(volatile uint8_t*)(0xB0000000u + (a)))

#define IO_P1 0x80u
#define IO_P2 0x88u
#define IO_SND_STATUS 0x90u
#define IO_SND_CMD 0x98u
#define IO_DSW 0xA0u
#define IO_LATCH80 0x80u
#define IO_SND_RESET 0x88u
#define IO_SND_STROBE 0x90u
#define IO_LATCHB0 0xB0u
#define ATA(r) (0x100u + 8u * (r))
#define ATA_ALT 0x170u

#define ST_IE 0x1u
#define ST_IM2 0x400u
#define ST_IM3 0x800u
#define ST_BEV 0x400000u

uint32_t cart_get_status(void);
void cart_set_status(uint32_t);
uint32_t cart_get_cause(void);
void cart_set_epc(uint32_t);
void cart_syscall(void);
void cart_wait_ip2_low(void);

__attribute__((section(".result"))) volatile CartResult g_result;

static volatile uint32_t g_vbl_flag;
static volatile uint32_t g_ata_flag;
static volatile uint32_t g_ata_irq_status;

void* memset(void* d, int c, unsigned n) {
    unsigned char* p = (unsigned char*)d;
    while (n--) *p++ = (unsigned char)c;
    return d;
}

void* memcpy(void* d, const void* s, unsigned n) {
    unsigned char* p = (unsigned char*)d;
    const unsigned char* q = (const unsigned char*)s;
    while (n--) *p++ = *q++;
    return d;
}

/* Called from the exception vector with Cause, EPC and Status. */
void cart_exception(uint32_t cause, uint32_t epc, uint32_t status) {
    uint32_t code = (cause >> 2) & 31u;
    if (code == 8) {
        g_result.syscalls++;
        cart_set_epc(epc + 4);
        return;
    }
    if (code != 0) {
        g_result.other_exc++;
        cart_set_epc(epc + 4);
        return;
    }
    uint32_t pending = cause & status & 0xFF00u;
    if (pending & ST_IM2) {
        /* IP2 is a level: mask it until it has dropped again. */
        g_result.vbl_irqs++;
        g_result.frames++;
        g_vbl_flag = 1;
        status &= ~ST_IM2;
    }
    if (pending & ST_IM3) {
        g_result.ata_irqs++;
        g_ata_irq_status = IO(ATA(7)); /* status read acknowledges */
        g_ata_flag = 1;
    }
    cart_set_status(status);
}

/* ---- disk ---- */

static uint32_t ata_wait_irq(void) {
    while (!g_ata_flag) {
    }
    g_ata_flag = 0;
    return g_ata_irq_status;
}

static uint32_t ata_poll_ready(void) {
    uint32_t s;
    do {
        s = IO(ATA_ALT) & 0xFFu;
    } while (s & 0x80u);
    return s;
}

static void ata_select(uint32_t lba, uint32_t count) {
    IO8(ATA(6)) = (uint8_t)(0xE0u | ((lba >> 24) & 15u));
    IO(ATA(2)) = count;
    IO16(ATA(3)) = (uint16_t)(lba & 0xFFu);
    IO(ATA(4)) = (lba >> 8) & 0xFFu;
    IO(ATA(5)) = (lba >> 16) & 0xFFu;
}

static uint32_t ata_read(uint32_t lba, uint32_t count) {
    uint32_t sum = 0;
    ata_select(lba, count);
    IO(ATA(7)) = 0x20; /* READ SECTORS */
    for (uint32_t s = 0; s < count; s++) {
        ata_wait_irq();
        for (int i = 0; i < 256; i++) {
            /* 32-bit reads return the word in bits 0-15; halfword reads too. */
            uint32_t w = (i & 1) ? IO16(ATA(0)) : (IO(ATA(0)) & 0xFFFFu);
            sum = cart_sum16(sum, w);
        }
    }
    g_result.ata_status = ata_poll_ready();
    return sum;
}

static void disk_work(void) {
    IO(ATA_ALT) = 0; /* nIEN clear: interrupts on */

    IO(ATA(7)) = 0xEC; /* IDENTIFY DEVICE */
    ata_wait_irq();
    uint32_t ident[64];
    for (int i = 0; i < 256; i++) {
        uint32_t w = IO(ATA(0)) & 0xFFFFu;
        if (i < 64) ident[i] = w;
    }
    g_result.ident0 = ident[0];
    g_result.ident_sectors = ident[60] | (ident[61] << 16);

    g_result.disk_read_sum = ata_read(CART_READ_LBA, CART_READ_COUNT);

    /* WRITE SECTORS: data request comes at once, completion by interrupt. */
    ata_select(CART_WRITE_LBA, 1);
    IO(ATA(7)) = 0x30;
    while (!(IO(ATA_ALT) & 0x08u)) {
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) {
        uint16_t w = cart_write_word(i);
        if (i & 1)
            IO16(ATA(0)) = w;
        else
            IO(ATA(0)) = w;
        sum = cart_sum16(sum, w);
    }
    g_result.disk_write_sum = sum;
    ata_wait_irq();
    g_result.disk_verify_sum = ata_read(CART_WRITE_LBA, 1);
}

/* ---- sound board ---- */

static int snd_ready(void) {
    return (IO(IO_SND_STATUS) & 2u) != 0;
}

static void snd_send(uint32_t cmd) {
    for (int i = 0; i < 100000 && !snd_ready(); i++) {
    }
    IO(IO_SND_CMD) = cmd;
    IO(IO_SND_STROBE) = 0;
    IO(IO_SND_STROBE) = 2;
    g_result.snd_sent++;
    g_result.last_cmd = cmd;
    for (int i = 0; i < 100000; i++) {
        if (snd_ready()) {
            g_result.snd_acked++;
            g_result.snd_sum = g_result.snd_sum * 33u + cmd;
            return;
        }
    }
}

static void sound_work(void) {
    IO8(IO_SND_RESET) = 0; /* hold the sound board in reset, then release it */
    IO8(IO_SND_RESET) = 1;
    snd_send(CART_CMD_PITCH | 0x20u);
    snd_send(CART_CMD_PITCH | 0x40u);
}

/* ---- frames ---- */

/* Busy mode: work done while waiting for the vertical blank, a rolling sum
 * over the shown picture kept in RAM. */
static volatile uint32_t g_busy_sum;
static void busy_work(void) {
    const volatile uint32_t* p = (const volatile uint32_t*)(0x80000000u + CART_PAGE0);
    uint32_t s = g_busy_sum;
    for (uint32_t i = 0; i < 64; i++) s = s * 31u + p[i] + (s >> 7);
    g_busy_sum = s;
}

/* One frame after its vertical blank. */
static void frame_step(uint32_t* shown_page) {
    g_vbl_flag = 0;
    uint32_t n = g_result.frames;
    uint32_t p1 = IO(IO_P1);
    uint32_t p2 = IO(IO_P2);
    uint32_t dsw = IO(IO_DSW);
    g_result.p1 = p1;
    g_result.p2 = p2;
    if (!(dsw & 0x8000u)) g_result.test_frames++;

    uint32_t shown = *shown_page ^= 1;
    cart_draw((uint16_t*)(0x80000000u + (shown ? CART_PAGE1 : CART_PAGE0)), n, p1, p2, dsw);
    /* Bit 2 of latch 0x80 picks the page; a byte store replaces the whole latch. */
    if (shown)
        IO8(IO_LATCH80) = 4;
    else
        IO(IO_LATCH80) = 0x100;

    if (n % CART_SOUND_PERIOD == 0) snd_send(cart_pitch_cmd(n, p1));

    cart_wait_ip2_low();
    cart_set_status(cart_get_status() | ST_IM2);
}

void cart_main(void) {
    g_result.stage = CART_STAGE_BOOT;
    IO(IO_LATCHB0) = 0x12345678;

    g_result.stage = CART_STAGE_FP;
    g_result.fp_sum = cart_fp_work(CART_FP_SEED);
    g_result.dsw_start = IO(IO_DSW);
    cart_syscall();

    cart_set_status(ST_BEV | ST_IM3 | ST_IE);
    g_result.stage = CART_STAGE_DISK;
    disk_work();

    g_result.stage = CART_STAGE_SOUND;
    sound_work();

    g_result.stage = CART_STAGE_FRAMES;
    g_result.magic = CART_RESULT_MAGIC;
    cart_set_status(ST_BEV | ST_IM2 | ST_IM3 | ST_IE);

    /* The busy mode has a loop of its own, so the usual wait stays the
     * plain loop on the flag. */
    uint32_t shown = 0;
    if (!(g_result.dsw_start & CART_DSW_BUSY)) {
        snd_send(CART_CMD_BUSY);
        for (;;) {
            while (!g_vbl_flag) busy_work();
            frame_step(&shown);
        }
    }
    for (;;) {
        while (!g_vbl_flag) {
        }
        frame_step(&shown);
    }
}
