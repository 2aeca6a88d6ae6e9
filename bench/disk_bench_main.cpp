// Time the emulation thread spends on one ATA WRITE SECTORS command, from
// the command register write through the data words to the completion that
// hands the overlay file over, with 1, 16 and 200 sectors in the overlay;
// beside it the same command followed by a synchronous flush_overlay, the
// file work the emulation thread used to do inside the command.
//   disk_bench [folder for the scratch image and overlay] [commands per size]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/disk.h"
#include "board/ide.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSectors = 4096;
constexpr int kScanline = 6496;

// One WRITE SECTORS of one sector at `lba`, driven as the game's driver does.
void write_command(Ide& ide, uint32_t lba) {
    ide.cs0_write(2, 1);
    ide.cs0_write(3, lba & 0xFF);
    ide.cs0_write(4, (lba >> 8) & 0xFF);
    ide.cs0_write(5, (lba >> 16) & 0xFF);
    ide.cs0_write(6, 0xE0);
    ide.cs0_write(7, 0x30);
    for (unsigned w = 0; w < 256; ++w) ide.cs0_write(0, (lba * 7 + w) & 0xFFFF);
    while (ide.status == Ide::kBusy) ide.tick(kScanline);
    ide.cs0_read(7);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "disk_bench_tmp";
    int commands = argc > 2 ? std::atoi(argv[2]) : 40;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    fs::path image = dir / "bench.img";
    {
        std::vector<char> zeros(size_t{kSectors} * 512, 0);
        FILE* f = std::fopen(image.string().c_str(), "wb");
        if (!f || std::fwrite(zeros.data(), 1, zeros.size(), f) != zeros.size()) {
            std::fprintf(stderr, "disk_bench: cannot write %s\n", image.string().c_str());
            return 1;
        }
        std::fclose(f);
    }
    for (int round = 0; round < 6; ++round) {
        uint32_t in_overlay = round / 2 == 0 ? 1 : round / 2 == 1 ? 16 : 200;
        bool synchronous = round % 2 == 0;
        fs::remove(dir / "bench.ovl", ec);
        auto disk = std::make_unique<Disk>();
        std::string err;
        if (!disk->open(image.string(), (dir / "bench.ovl").string(), &err)) {
            std::fprintf(stderr, "disk_bench: %s\n", err.c_str());
            return 1;
        }
        Ide ide;
        ide.disk = disk.get();
        ide.reset();
        std::vector<uint8_t> sector(512, 0x5A);
        for (uint32_t lba = 1; lba < in_overlay; ++lba) disk->write(1000 + lba, sector.data());
        std::vector<double> ms;
        for (int k = 0; k < commands; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            write_command(ide, 7);  // rewrites one sector: the overlay keeps its size
            if (synchronous) disk->flush_overlay();
            auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        disk.reset();  // the last file is complete before the next size starts
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms) sum += v;
        std::printf(
            "disk: write command, %3u sectors in the overlay, %s: mean %.3f ms, median %.3f ms, "
            "max %.3f ms (emulation thread, %d commands)\n",
            in_overlay, synchronous ? "file written in the command" : "file to the writer thread ",
            sum / double(ms.size()), ms[ms.size() / 2], ms.back(), commands);
    }
    fs::remove_all(dir, ec);
    return 0;
}
