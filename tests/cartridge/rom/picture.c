/* The cartridge's picture: a background of horizontal bands that scroll
 * with the frame number, a header row that states what was drawn, one box
 * per pressed input bit and a box that moves with the frame number.
 * Compiled into the program ROM and into the host tests. */
#include "cart_shared.h"

static void fill_box(uint16_t* page, int x, int y, int w, int h, uint16_t c) {
    for (int j = 0; j < h; j++) {
        uint16_t* row = page + (y + j) * CART_W + x;
        for (int i = 0; i < w; i++) row[i] = c;
    }
}

void cart_draw(uint16_t* page, uint32_t n, uint32_t p1, uint32_t p2, uint32_t dsw) {
    /* Bands: two pixels per 32-bit store. */
    uint32_t* w = (uint32_t*)page;
    for (int y = 0; y < CART_H; y++) {
        uint32_t c = ((uint32_t)y + n) & 0xFFu;
        uint32_t pix = (c << 8) | (c >> 3) | ((n & 7u) << 5);
        uint32_t word = (pix & 0xFFFFu) * 0x10001u;
        uint32_t* row = w + y * (CART_W / 2);
        for (int x = 0; x < CART_W / 2; x += 4) {
            row[x] = word;
            row[x + 1] = word;
            row[x + 2] = word;
            row[x + 3] = word;
        }
    }
    /* Header: what this picture shows. */
    page[0] = 0x5A56;
    page[1] = (uint16_t)n;
    page[2] = (uint16_t)(n >> 16);
    page[3] = (uint16_t)p1;
    page[4] = (uint16_t)(p1 >> 16);
    page[5] = (uint16_t)p2;
    page[6] = (uint16_t)(p2 >> 16);
    page[7] = (uint16_t)dsw;
    page[8] = (uint16_t)(dsw >> 16);
    /* Pressed bits (active low) of both players. */
    for (int i = 0; i < 13; i++) {
        if (!(p1 & (1u << i))) fill_box(page, 16 + i * 22, 40, 16, 12, 0xF800);
        if (!(p2 & (1u << i))) fill_box(page, 16 + i * 22, 60, 16, 12, 0x07E0);
    }
    /* Test switch seen in the DIP word. */
    if (!(dsw & 0x8000u)) fill_box(page, 280, 200, 24, 24, 0xFFFF);
    /* Moving box. */
    fill_box(page, (int)((n * 3u) % 304u), 100 + (int)(n % 64u), 16, 16, 0x001F);
}
