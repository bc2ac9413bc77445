#include "platform/write_room_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

#if defined(__linux__)

namespace {

// A file gets room only once it has grown past this: the small files of a
// run (the log, the title) never do, and are written exactly as before.
constexpr std::uint64_t kLargeFile = std::uint64_t{8} << 20;
// A first write this large (a whole transfer of the channels) starts a
// large file: its room is set aside from its first byte on. A file cut to
// zero length is written back at its close for every block whose place was
// not yet chosen (ext4's allocation at close), and the close waits for
// that; a file with room from its first byte has no such block.
constexpr std::size_t kLargeFirstWrite = std::size_t{512} << 10;
// The room set aside at a time: the first step, doubled at each further
// one up to the largest. Each step costs the writer about 0.12 ms whatever
// its size up to 32 MiB: a GiB in steps of 8 MiB spent 14 ms on them, in
// steps of 32 MiB 5.5 ms.
constexpr std::uint64_t kFirstStep = std::uint64_t{8} << 20;
constexpr std::uint64_t kLargestStep = std::uint64_t{64} << 20;
// Room is set aside only while the disk has this many steps free besides, so
// the room held for a while can never be what another file misses.
constexpr std::uint64_t kFreeSteps = 64;

struct Room {
  int fd;
  std::uint64_t end;   // the room set aside reaches this far
  std::uint64_t step;  // the next step's size
  bool given;          // room was set aside and is not yet given back
  bool refused;        // the system refused once: no more is asked for
};

// The files that have room, for every thread that writes: the movers write
// from threads of their own, one file each.
std::mutex gRoomsMutex;
std::vector<Room> gRooms;

Room& roomOf(int fd) {
  for (Room& room : gRooms) {
    if (room.fd == fd) return room;
  }
  gRooms.push_back({fd, 0, kFirstStep, false, false});
  return gRooms.back();
}

bool diskHasRoom(int fd, std::uint64_t step) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return false;
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return free / step >= kFreeSteps;
}

// Cuts the file at its own size: the bytes and the size stay, the blocks
// set aside past the end go back to the disk.
void cutAtSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {}
}

}  // namespace

void roomBeforeWrite(int fd, std::size_t size) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || (static_cast<std::uint64_t>(at) < kLargeFile && !(at == 0 && size >= kLargeFirstWrite))) return;
  const std::uint64_t from = static_cast<std::uint64_t>(at);
  std::lock_guard<std::mutex> lock(gRoomsMutex);
  Room& room = roomOf(fd);
  if (room.refused || from + size <= room.end) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !diskHasRoom(fd, room.step)) {
    room.refused = true;
    return;
  }
  const std::uint64_t length = size + room.step;
  room.given = true;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(length)) != 0) {
    // Some of it may have been set aside before the refusal: back with it
    // now, while the disk may need it.
    room.refused = true;
    cutAtSize(fd);
    return;
  }
  room.end = from + length;
  room.step = std::min(room.step * 2, kLargestStep);
}

void giveRoomBack(int fd) {
  std::lock_guard<std::mutex> lock(gRoomsMutex);
  auto it = std::find_if(gRooms.begin(), gRooms.end(), [fd](const Room& room) { return room.fd == fd; });
  if (it == gRooms.end()) return;
  if (it->given) cutAtSize(fd);
  gRooms.erase(it);
}

#else

// Elsewhere no room is set aside without writing it.
void roomBeforeWrite(int, std::size_t) {}
void giveRoomBack(int) {}

#endif

}  // namespace platform
