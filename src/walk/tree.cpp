// Reading the directory tree into the record table, breadth first.
#include <cstdio>
#include <cstring>

#include "crc/crc32shr.h"
#include "crc/crc_ahead.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "walk/walk.h"

// Files smaller than this are read by the walk itself.
const uint64_t kSmallFile = 64 * 1024;
// How many files the workers may have queued beyond the walk.
const size_t kFilesAhead = 1024;

FilesAhead::FilesAhead(const char* path, const char* mask, uint16_t filter, bool wanted)
    : dir_(path), filter_(filter) {
  char buf[PATH_BUF];
  if (wanted && crc_threads() > 1 && compose(buf, path, mask)) r_ = dos_findfirst(buf, &f_);
  step();
}

void FilesAhead::step() {
  std::vector<std::string> files;
  for (; r_ == 0 && queued_ < steps_ + kFilesAhead; r_ = dos_findnext(&f_)) {
    if ((f_.attr & FA_DIREC) || f_.special || (f_.attr & filter_) != filter_) continue;
    // A small file is read sooner than it is handed to a worker.
    if (f_.hostsize < kSmallFile) continue;
    files.push_back(dir_ + f_.name);
    queued_++;
  }
  steps_++;
  if (!files.empty()) crc_ahead(files);
}

void OwnFiles::add(const DosFind& f) {
  if ((f.file_dev || f.file_ino) && n_ < 2) {
    dev_[n_] = f.file_dev;
    ino_[n_++] = f.file_ino;
  }
}

bool OwnFiles::has(const DosFind& f) const {
  for (int i = 0; i < n_; i++)
    if (f.file_dev == dev_[i] && f.file_ino == ino_[i]) return true;
  return false;
}

int add_dir(const char* path, const char* mask, uint32_t parent, uint16_t filter,
            bool checksums, const OwnFiles* own) {
  char buf[PATH_BUF];
  if (!compose(buf, path, mask)) return 0;
  FilesAhead ahead(path, mask, filter, checksums);
  DosFind f;
  int r = dos_findfirst(buf, &f);
  if (r == DOS_FIND_UNREADABLE) cannot_read_dir(path);
  for (; r == 0; r = dos_findnext(&f), ahead.step()) {
    if ((f.attr & filter) != filter) continue;
    if (!std::strcmp(f.name, ".") || !std::strcmp(f.name, "..")) continue;
    if (own && own->has(f)) continue;
    if (!compose(buf, path, f.name)) continue;
    uint8_t flags = 0;
    uint32_t crc = 0;
    if (!(f.attr & FA_DIREC)) {
      if (f.special) flags = RF_NOCRC;
      else if (!checksums) flags = RF_PENDING;
      else if (checked_crc(buf, &crc) != 0) flags = RF_NOCRC;
    }
    Rec rec = rec_of(f, crc, parent);
    if (saverec(&rec, flags, f.host)) return 1;
    dos_progress(buf);
  }
  return 0;
}

int tree(const char* start, const char* filemask, uint16_t filter, bool checksums,
         const OwnFiles* own) {
  std::string mask;
  if (filter & FA_DIREC) {
    dos_printf(dos_stderr(), "\xFE Building directory tree ...\n");
    mask = "*.*";
  } else {
    dos_printf(dos_stderr(), "\xFE Building file tree with CRC ...\n");
    mask = filemask;
  }
  if (add_dir(start, mask.c_str(), 0, filter, checksums, own)) return 1;
  for (uint32_t i = 0; i < reccount(); i++) {
    Rec* r;
    if (readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
    char buf[PATH_BUF];
    if (!dir_path_of(buf, start, i)) continue;
    if (add_dir(buf, mask.c_str(), i + 1, filter, checksums, own)) return 1;
  }
  dos_printf(dos_stderr(), "\n\n");
  return 0;
}
