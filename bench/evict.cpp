// Drops the data of every regular file below the given directories from
// the page cache, so that the next run reads them from the disk.  Needs no
// privilege: it asks with posix_fadvise(POSIX_FADV_DONTNEED) file by file,
// which leaves the rest of the cache (other people's builds) alone.
//
//   evict [--check] DIR...
//
// Only file data goes: the directories' blocks and the kernel's caches of
// names and inodes stay, since dropping them takes root and the whole
// machine's cache (drop_caches).  Dirty pages stay too: sync the tree once
// after writing it.  The drop does nothing on tmpfs, whose pages are the
// files themselves.
//
// --check   afterwards count the pages still cached (mincore) and print
//           "PAGES of TOTAL pages still cached"; exit 1 when any are
//
// Exits 2 when a directory or file cannot be read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Counts {
  unsigned long long pages = 0;   // pages of the files seen
  unsigned long long cached = 0;  // of them, still in the cache (--check)
  bool failed = false;
};

// Pages of the open file fd (size bytes) that are in the page cache.
unsigned long long cached_pages(int fd, off_t size, long page) {
  if (size == 0) return 0;
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return 0;
  size_t n = static_cast<size_t>((size + page - 1) / page);
  std::vector<unsigned char> vec(n);
  unsigned long long c = 0;
  if (mincore(map, static_cast<size_t>(size), vec.data()) == 0)
    for (unsigned char v : vec) c += v & 1;
  munmap(map, static_cast<size_t>(size));
  return c;
}

// Drops the regular file name in directory dfd; with check, counts what stays.
void evict_file(int dfd, const char* name, const std::string& path, bool check, Counts& k) {
  int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "evict: %s: %s\n", path.c_str(), std::strerror(errno));
    k.failed = true;
    return;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (check) {
    static const long page = sysconf(_SC_PAGESIZE);
    struct stat st;
    if (fstat(fd, &st) == 0) {
      k.pages += static_cast<unsigned long long>((st.st_size + page - 1) / page);
      k.cached += cached_pages(fd, st.st_size, page);
    }
  }
  close(fd);
}

// Walks the directory open as dfd (named path), closing it when done.
void evict_dir(int dfd, const std::string& path, bool check, Counts& k) {
  DIR* d = fdopendir(dfd);
  if (!d) {
    std::fprintf(stderr, "evict: %s: %s\n", path.c_str(), std::strerror(errno));
    close(dfd);
    k.failed = true;
    return;
  }
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {  // file systems that do not say in the listing
      struct stat st;
      if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    std::string sub = path + "/" + n;
    if (type == DT_REG) {
      evict_file(dirfd(d), n, sub, check, k);
    } else if (type == DT_DIR) {
      int sfd = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sfd < 0) {
        std::fprintf(stderr, "evict: %s: %s\n", sub.c_str(), std::strerror(errno));
        k.failed = true;
        continue;
      }
      evict_dir(sfd, sub, check, k);
    }
  }
  closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--check") == 0) {
    check = true;
    i++;
  }
  if (i >= argc || argv[i][0] == '-') {
    std::fprintf(stderr, "usage: evict [--check] DIR...\n");
    return 2;
  }
  Counts k;
  for (; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "evict: %s: %s\n", argv[i], std::strerror(errno));
      k.failed = true;
      continue;
    }
    evict_dir(fd, argv[i], check, k);
  }
  if (check) std::printf("%llu of %llu pages still cached\n", k.cached, k.pages);
  if (k.failed) return 2;
  return check && k.cached > 0 ? 1 : 0;
}
