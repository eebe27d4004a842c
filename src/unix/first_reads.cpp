#include "unix/first_reads.h"

#include <array>
#include <chrono>
#include <cstddef>

namespace {

// Enough for the files that wait at once in most drop folders; beyond it,
// files share places and the later one takes it.
constexpr std::size_t Places = 4096;

struct FirstRead {
    FileKey file{0, 0};
    std::uint64_t size = 0;  // at the first reading
    double at = 0;           // Unix time; 0: the place is free
};

// Global: the readings are taken deep in the file layer, and the job
// reports that ask for them carry no state of their own.
std::array<FirstRead, Places> firstReads{};

FirstRead& PlaceOf(FileKey file)
{
    // Inodes are handed out mostly in order: their low bits spread the
    // files well, the volume's bits mixed in.
    const std::uint64_t mixed = file.index ^ (std::uint64_t{file.volume} * 0x9E3779B97F4A7C15ULL);
    return firstReads[static_cast<std::size_t>(mixed % Places)];
}

bool Same(FileKey a, FileKey b)
{
    return a.volume == b.volume && a.index == b.index;
}

}  // namespace

void NoteFileRead(FileKey file, std::uint64_t size)
{
    FirstRead& place = PlaceOf(file);
    if (place.at != 0 && Same(place.file, file) && size >= place.size) {
        return;
    }
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    place = FirstRead{file, size, now.count()};
}

double FirstReadOf(FileKey file)
{
    const FirstRead& place = PlaceOf(file);
    return place.at != 0 && Same(place.file, file) ? place.at : 0;
}

void ForgetFileRead(FileKey file)
{
    FirstRead& place = PlaceOf(file);
    if (Same(place.file, file)) {
        place = FirstRead{};
    }
}
