#include "platform/job_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/job_stop.hpp"
#include "platform/write_room_posix.hpp"

namespace platform {

namespace {

constexpr int kMostLinks = 40;
constexpr int kStopLookMs = 250;
constexpr const char* kOwnerFile = ".owner";

// The private directories this process made, each with its locked owner
// file.
std::vector<std::pair<std::string, int>> gOwned;

// The descriptor that a name of the process's own streams stands for
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N and the like); -1 for any other
// name. Opening such a name anew would start at the file's beginning and
// lose an append, so it is written through the descriptor itself.
int streamOf(const std::string& name) {
  static const char* const kNamed[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd)
    if (name == kNamed[fd]) return fd;
  for (const char* dir : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    std::string d = dir;
    if (name.compare(0, d.size(), d) != 0 || name.size() == d.size() || name.size() > d.size() + 9) continue;
    int fd = 0;
    for (std::size_t i = d.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

void factsOf(const struct stat& st, FileFacts& facts) {
  facts.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.permissions = static_cast<unsigned>(st.st_mode & 0777);
  facts.owner = static_cast<long long>(st.st_uid);
  facts.group = static_cast<long long>(st.st_gid);
  facts.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

int examineFile(const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  std::string place = name;
  for (int links = 0;; ++links) {
    if (streamOf(place) >= 0) {
      facts.place = place;
      struct stat st {};
      if (::fstat(streamOf(place), &st) != 0) return errno;
      factsOf(st, facts);
      facts.kind = FileKind::other;
      return 0;
    }
    struct stat st {};
    if (::lstat(place.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      facts.place = place;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      facts.place = place;
      factsOf(st, facts);
      return 0;
    }
    if (links == kMostLinks) return ELOOP;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t got = ::readlink(place.c_str(), target.data(), target.size());
    if (got < 0) return errno;
    target.resize(static_cast<std::size_t>(got));
    // A relative link leads on from the directory that holds it.
    std::size_t slash = place.rfind('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos)
      place = target;
    else
      place = place.substr(0, slash + 1).append(target);
  }
}

int createFile(const std::string& name, const FileFacts* like, std::FILE*& file) {
  mode_t mode = like != nullptr ? static_cast<mode_t>(like->permissions & 0777) : 0666;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return errno;
  if (like != nullptr && like->owner >= 0 &&
      (static_cast<uid_t>(like->owner) != ::geteuid() || static_cast<gid_t>(like->group) != ::getegid())) {
    // Owner and group where this process may set them, else the group alone
    // (a group the user belongs to), else as made.
    if (::fchown(fd, static_cast<uid_t>(like->owner), static_cast<gid_t>(like->group)) != 0) {
      int ignored = ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->group));
      (void)ignored;
    }
  }
  file = ::fdopen(fd, "wb");
  if (file != nullptr) return 0;
  int e = errno;
  ::close(fd);
  return e;
}

int openToWrite(const std::string& name, std::FILE*& file) {
  int stream = streamOf(name);
  int fd = stream >= 0 ? ::fcntl(stream, F_DUPFD_CLOEXEC, 3) : ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  int refused = ::fstat(fd, &st) != 0 ? errno : 0;
  // A regular file that came in the device's place is not written over.
  if (refused == 0 && stream < 0 && S_ISREG(st.st_mode)) refused = EEXIST;
  if (refused != 0) {
    ::close(fd);
    return refused;
  }
  file = ::fdopen(fd, "wb");
  if (file != nullptr) return 0;
  int e = errno;
  ::close(fd);
  return e;
}

int copyStreamInto(const std::string& from, const std::string& to) {
  // A FIFO is opened without waiting for its writer; the wait is poll's,
  // looked at again every quarter second for a stop that came just before
  // it began. Standard input is shared with others and keeps its mode.
  int in = from.empty() ? 0 : ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (out < 0) {
    int e = errno;
    if (in != 0) ::close(in);
    return e;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  int result = 0;
  while (result == 0) {
    if (stopRequested()) {
      result = EINTR;
      break;
    }
    struct pollfd p {
      in, POLLIN, 0
    };
    int ready = ::poll(&p, 1, kStopLookMs);
    if (ready < 0 && errno != EINTR) result = errno;
    if (ready <= 0) continue;
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) result = errno;
      continue;
    }
    for (ssize_t done = 0; done < got && result == 0;) {
      ssize_t n = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (n > 0)
        done += n;
      else if (n < 0 && errno != EINTR)
        result = errno;
      else if (n == 0)
        result = EIO;
    }
  }
  if (in != 0) ::close(in);
  if (::close(out) != 0 && result == 0) result = errno;
  return result;
}

int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made) {
  std::string name = parent + "/" + std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return errno;
  // Held locked while the job lives: no other job takes the directory for
  // an abandoned one, whatever it makes of the process id. On a file system
  // without locks nothing is held, and nothing is taken for abandoned
  // either: there the lock of an abandoned one cannot be had.
  int owner = ::open((name + "/" + kOwnerFile).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (owner < 0) {
    int e = errno;
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
    return e;
  }
  while (::flock(owner, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {}
  gOwned.emplace_back(name, owner);
  made = name;
  return 0;
}

void removeAbandonedDirectories(const std::string& parent, std::string_view prefix) {
  std::error_code e;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(parent, e)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 9 ||
        name.find_first_not_of("0123456789", prefix.size()) != dash)
      continue;
    pid_t pid = static_cast<pid_t>(std::atoi(name.substr(prefix.size(), dash - prefix.size()).c_str()));
    struct stat st {};
    // Only a directory of this user's own whose process is gone and whose
    // lock nobody holds.
    if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // This process's own id in the name is an earlier process's that had it
    // (none of this one's is there yet); else the process must be gone.
    if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    int owner = ::open((entry.path() / kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (owner < 0) continue;
    bool held = ::flock(owner, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
    ::close(owner);
  }
}

int removePrivateDirectory(const std::string& dir) {
  for (auto it = gOwned.begin(); it != gOwned.end(); ++it)
    if (it->first == dir) {
      ::close(it->second);
      gOwned.erase(it);
      break;
    }
  std::error_code e;
  std::filesystem::remove_all(dir, e);
  return e.value();
}

int hardLink(const std::string& from, const std::string& to) {
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int linkFile(const std::string& from, const std::string& to) {
  if (hardLink(from, to) == 0) return 0;
  char whole[PATH_MAX];
  if (::realpath(from.c_str(), whole) == nullptr) return errno;
  if (::symlink(whole, to.c_str()) == 0) return 0;
  return errno;
}

int renameInto(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string programDirectory() {
  std::error_code e;
  std::filesystem::path whole = std::filesystem::read_symlink("/proc/self/exe", e);
  return e ? std::string() : whole.parent_path().string();
}

std::string toolFileName() { return "veldrak"; }

void setAsideRoom(std::FILE* file, std::size_t size) { roomBeforeWrite(fileno(file), size); }

void returnRoom(std::FILE* file) {
  std::fflush(file);  // the size it has with all its bytes
  giveRoomBack(fileno(file));
}

}  // namespace platform
