// The hard-disk image, held whole in memory, with a write overlay of
// 512-byte sectors that can be kept in an overlay file ("ZV1OVL01").
//
// The image itself is never modified: every sector the game writes goes
// into `overlay`, which `flush_overlay` persists and `open` loads again.
// Used by the ATA device, snapshots and state files, and the data tool.
// This file depends on the game-data library only (no CPU, no board).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OverlayWriter;

struct DiskGeometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;  // sectors per track
};

// The geometry the reader gives a raw image of `bytes` bytes (no header
// says otherwise): the game's disk for the full size, else 16 heads of 63
// sectors.
DiskGeometry default_disk_geometry(uint64_t bytes);

// Printable text of sector 0 (512 bytes): line breaks as " | ", no leading
// or double spaces, stops at the first zero byte.
std::string disk_label(const uint8_t* sector);

struct Disk {
    static constexpr uint32_t kSectorSize = 512;
    // Largest image data that is loaded: 2 GiB (4,194,304 sectors).
    static constexpr uint64_t kMaxDataBytes = uint64_t{1} << 31;

    std::vector<uint8_t> data;                         // whole sectors, from data_offset
    std::map<uint32_t, std::vector<uint8_t>> overlay;  // written sectors, 512 bytes each
    std::string overlay_path;                          // UTF-8; empty = memory only
    bool dirty = false;                                // overlay changed since last flush
    uint64_t generation = 0;                           // stamp of the overlay's current contents
    // Highest stamp ever handed out. Every overlay change takes the next one
    // and it never goes back (not even when a snapshot puts an older overlay
    // back), so equal generations always mean equal overlays.
    uint64_t last_stamp = 0;
    uint32_t sector_count = 0;
    uint64_t data_offset = 0;  // bytes before sector 0 in the file
    DiskGeometry geometry;
    std::string label;  // printable text of sector 0

    // Inspects an image file without loading it: where its sectors start,
    // its geometry and its size. Refuses compressed CHD files and "AG"
    // header lines without an end.
    static bool probe(const std::string& path, uint64_t* data_offset, DiskGeometry* geometry,
                      uint64_t* file_size, std::string* err);

    Disk();
    ~Disk();  // waits until the overlay file holds what was handed over
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    // Loads the image and, when overlay_path is not empty, its overlay file.
    // A missing overlay file is not an error; one that cannot be read as an
    // overlay is moved aside to a free name ending in ".bad" (with a
    // "[disk]" line naming both) and the disk starts with an empty overlay.
    // An overlay path that is a folder, whose file cannot be read, or whose
    // folder takes no new files, fails the open. Opening writes nothing. On
    // failure the disk is left as it was.
    bool open(const std::string& path, const std::string& overlay_path, std::string* err);

    // One 512-byte sector; the overlay's copy when it holds one. False past
    // the last sector.
    bool read(uint32_t lba, uint8_t* dst) const;

    // Stores one 512-byte sector in the overlay. False (nothing changes)
    // past the last sector. Bytes the sector already holds (from the
    // overlay or the image) change nothing: no entry, no new generation,
    // nothing to write.
    bool write(uint32_t lba, const uint8_t* src);

    // Hands a copy of the overlay to the writer thread when it changed (or
    // the last file written failed) and a path is set; returns at once. The
    // board's state never depends on when or whether the file is written.
    void queue_overlay();
    // Waits until the overlay file holds everything handed over; false when
    // the last write failed (the previous file is then untouched).
    bool wait_overlay(std::string* err = nullptr);
    // Waits for what was handed over earlier, then writes the current
    // overlay when that is still needed (it changed, or the last write
    // failed) and waits for it: true when the file holds the current
    // overlay (or there is nowhere to keep it).
    bool flush_overlay(std::string* err = nullptr);
    // Episodes of failed overlay writes so far (a failed write after a
    // written one, or the first write failing, begins one); 0 while every
    // write went through. The front end tells the player once per episode.
    uint64_t overlay_failures() const;

  private:
    std::unique_ptr<OverlayWriter> writer_;  // started by the first write
};
