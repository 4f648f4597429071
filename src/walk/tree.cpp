// Reading the directory tree into the record table, breadth first.
#include <cerrno>
#include <cstring>

#include "crc/crc32shr.h"
#include "crc/crc_ahead.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "walk/walk.h"

bool tree_checksums = true;

int checked_crc(const char* path, uint32_t* crc) {
  int st = CRCFileAhead(path, crc);
  if (st == CRC_CHANGED)
    dos_error(dos_stderr(), "** Error: File changed while reading: %s\n", path);
  else if (st != 0 && st != CRC_NOCONTENT && st != -1)
    dos_error(dos_stderr(), "** Error: Cannot read file %s\n", path);
  return st;
}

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
    files.push_back(dir_ + f_.name);
    queued_++;
  }
  steps_++;
  if (!files.empty()) crc_ahead(files);
}

void cannot_read_dir(const char* path) {
  dos_error(dos_stderr(), "** Error: Cannot read directory %s\n", path);
}

void set_rec_name(Rec* r, const char* dosname) {
  char key[11];
  dos_key(dosname, key);
  std::memcpy(r->name, key, 8);
  std::memcpy(r->ext, key + 8, 3);
}

Rec rec_of(const DosFind& f, uint32_t crc, uint32_t updir) {
  Rec r;
  set_rec_name(&r, f.name);
  r.attr = f.attr;
  r.time = f.time;
  r.date = f.date;
  r.size = f.size;
  r.crc32 = crc;
  r.updir = updir;
  return r;
}

bool compose(char* buf, const char* dirpath, const char* name) {
  buf[0] = '\0';
  if (strlcat_ok(buf, dirpath, PATH_BUF) && strlcat_ok(buf, name, PATH_BUF))
    return true;
  path_too_long(dirpath, name);
  return false;
}

bool dir_path_of(char* buf, uint32_t idx) {
  char rel[PATH_BUF];
  rel[0] = '\0';
  if (buildpath(rel, idx, sizeof rel) != 0) {
    path_too_long(path_target, rel);
    return false;
  }
  buf[0] = '\0';
  if (strlcat_ok(buf, path_target, PATH_BUF) && strlcat_ok(buf, rel, PATH_BUF) &&
      strlcat_ok(buf, "\\", PATH_BUF))
    return true;
  path_too_long(path_target, rel);
  return false;
}

int add_dir(const char* path, const char* mask, uint32_t parent, uint16_t filter) {
  char buf[PATH_BUF];
  if (!compose(buf, path, mask)) return 0;
  FilesAhead ahead(path, mask, filter, tree_checksums);
  DosFind f;
  int r = dos_findfirst(buf, &f);
  if (r == DOS_FIND_UNREADABLE) cannot_read_dir(path);
  for (; r == 0; r = dos_findnext(&f), ahead.step()) {
    if ((f.attr & filter) != filter) continue;
    if (!std::strcmp(f.name, ".") || !std::strcmp(f.name, "..")) continue;
    if (!compose(buf, path, f.name)) continue;
    uint8_t flags = 0;
    uint32_t crc = 0;
    if (!(f.attr & FA_DIREC)) {
      if (f.special) flags = RF_NOCRC;
      else if (!tree_checksums) flags = RF_PENDING;
      else if (checked_crc(buf, &crc) != 0) flags = RF_NOCRC;
    }
    Rec rec = rec_of(f, crc, parent);
    if (saverec(&rec, flags)) return 1;
    dos_printf(dos_stderr(), "%79s\r%s%s\r", " ", path, f.name);
  }
  return 0;
}

int tree(uint16_t filter) {
  char mask[14];
  if (filter & FA_DIREC) {
    dos_printf(dos_stderr(), "\xFE Building directory tree ...\n");
    std::strcpy(mask, "*.*");
  } else {
    dos_printf(dos_stderr(), "\xFE Building file tree with CRC ...\n");
    std::strcpy(mask, filemask);
  }
  if (add_dir(path_target, mask, 0, filter)) return 1;
  for (uint32_t i = 0; i < reccount(); i++) {
    Rec* r;
    if (readrec(&r, i) || !(r->attr & FA_DIREC)) continue;
    char buf[PATH_BUF];
    if (!dir_path_of(buf, i)) continue;
    if (add_dir(buf, mask, i + 1, filter)) return 1;
  }
  dos_printf(dos_stderr(), "\n\n");
  return 0;
}
