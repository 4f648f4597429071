// The groups and their report: records of one size and CRC-32 whose
// contents are those of the group's head, in the order of their heads,
// printed as text or as JSON Lines, then the count and the loss.
#include <algorithm>
#include <set>

#include "dff/dff_internal.h"
#include "paths/paths.h"
#include "report/json.h"
#include "report/report.h"

namespace talven {

using namespace dff_internal;

namespace {

// The first record of the host file of a record (itself when none comes
// earlier, or when no host files are known).
struct HostFileOf {
  const std::vector<uint32_t>* same_file;
  uint32_t operator()(uint32_t i) const {
    return same_file && i < same_file->size() && (*same_file)[i] != UINT32_MAX ? (*same_file)[i] : i;
  }
};

// The files that take part, sorted by size and CRC-32.
std::vector<Keyed> by_size_and_crc(const RecordTable& t) {
  std::vector<Keyed> v;
  const uint32_t n = t.reccount();
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (t.readrec(&r, i) == 0 && takes_part(t, r, i)) v.push_back({size_key(t.rec_size(i), r->crc32), i});
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The files of v[from, to) not listed yet, but for other names of a host
// file among them (`files`: those met so far): another name of one file
// is no copy, and its bytes are no loss, so it is listed now, as seen.
std::vector<uint32_t> unlisted(RecordTable& t, const std::vector<Keyed>& v, size_t from, size_t to, const HostFileOf& file_of,
                               std::set<uint32_t>* files) {
  std::vector<uint32_t> out;
  for (size_t m = from; m < to; m++) {
    Rec* r;
    if (t.readrec(&r, v[m].idx) || (r->attr & REC_SEEN)) continue;
    if (!files->insert(file_of(v[m].idx)).second) {
      r->attr |= REC_SEEN;
      continue;
    }
    out.push_back(v[m].idx);
  }
  return out;
}

// The group headed by record head: it and those of `candidates` whose
// contents are its, each listed as seen; empty when there are none.
std::vector<uint32_t> group_of(RecordTable& t, uint32_t head, const std::vector<uint32_t>& candidates, const SameAsHead& same) {
  std::vector<bool> equal;
  if (!candidates.empty()) same(head, candidates, &equal);
  std::vector<uint32_t> group;
  for (size_t k = 0; k < candidates.size(); k++) {
    if (!equal[k]) continue;
    Rec* r;
    t.readrec(&r, candidates[k]);
    if (group.empty()) group.push_back(head);
    group.push_back(candidates[k]);
    r->attr |= REC_SEEN;
  }
  return group;
}

// Record idx's place: its DOS path and its host path.
JsonPlace place_of(const RecordTable& t, uint32_t idx, const char* path_target, const std::string& start_host) {
  JsonPlace at;
  at.dos = record_path(t, path_target, idx).text;
  at.has_host = true;
  at.host = host_path_of(t, start_host, idx);
  return at;
}

void print_json_group(const RecordTable& t, const std::vector<uint32_t>& g, const Rec* head, const FileNames& names,
                      const char* path_target, const std::string& start_host, const Contents& c) {
  std::vector<JsonMember> members;
  for (uint32_t idx : g) {
    JsonMember m;
    m.at = place_of(t, idx, path_target, start_host);
    if (c.hashes() && c.hashed[idx]) {
      m.has_sha256 = true;
      m.sha256 = c.sha[idx];
    }
    for (uint32_t other : names.others(idx)) m.links.push_back(place_of(t, other, path_target, start_host));
    members.push_back(std::move(m));
  }
  json_group(t.rec_size(g[0]), head->crc32, members);
}

// The head's name, size, date and checksum, then a line for each member.
void print_text_group(const RecordTable& t, const std::vector<uint32_t>& g, const Rec* head, const char* path_target,
                      const std::string& start_host, bool host) {
  Stream* out = dos_stdout();
  char name[13];
  t.buildname(name, g[0]);
  std::string host_name;
  if (host && t.rec_host(g[0], &host_name)) {
    dos_printf(out, "\nFile: %s ", dos_host_text(host_name).c_str());
  } else {
    dos_printf(out, "\nFile: %s ", name);
  }
  const uint64_t size = host ? t.rec_size(g[0]) : head->size;
  const DosDate d = dos_date_of(head->date);
  dos_printf(out, "%llu byte(s) %d.%d.%d crc=%lX\n", static_cast<unsigned long long>(size), d.day, d.mon, d.year,
             static_cast<unsigned long>(head->crc32));
  for (uint32_t idx : g) {
    if (host) {
      dos_printf(out, "      %s \n", dos_host_text(host_path_of(t, start_host, idx)).c_str());
    } else {
      dos_printf(out, "      %s \n", record_path(t, path_target, idx).text.c_str());
    }
  }
}

}  // namespace

std::vector<std::vector<uint32_t>> dff_groups(RecordTable& t, const SameAsHead& same, const std::vector<uint32_t>* same_file) {
  const HostFileOf file_of{same_file};
  const std::vector<Keyed> v = by_size_and_crc(t);
  // Within each run of equal size and CRC-32, in index order, the first
  // file not yet listed heads a group of the later ones equal to it.
  std::vector<std::vector<uint32_t>> groups;
  for (size_t a = 0, b; a < v.size(); a = b) {
    b = run_end(v, a);
    for (size_t h = a; b - a >= 2 && h + 1 < b; h++) {
      Rec* head;
      if (t.readrec(&head, v[h].idx) || (head->attr & REC_SEEN)) continue;
      std::set<uint32_t> files = {file_of(v[h].idx)};
      std::vector<uint32_t> group = group_of(t, v[h].idx, unlisted(t, v, h + 1, b, file_of, &files), same);
      if (!group.empty()) groups.push_back(std::move(group));
    }
  }
  // Groups in the order of their heads, as a pass over the table meets them.
  std::sort(groups.begin(), groups.end(),
            [](const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) { return x[0] < y[0]; });
  return groups;
}

namespace dff_internal {

FileNames::FileNames(const std::vector<uint32_t>& same_file, const std::vector<bool>& link)
    : link_(link), file_(same_file.size(), UINT32_MAX) {
  // A later name's first name comes before it, and is first met alone.
  for (uint32_t i = 0; i < same_file.size(); i++) {
    const uint32_t f = same_file[i];
    if (f == UINT32_MAX || f >= i) continue;
    if (file_[f] == UINT32_MAX) {
      file_[f] = static_cast<uint32_t>(names_.size());
      names_.push_back({f});
    }
    file_[i] = file_[f];
    names_[file_[f]].push_back(i);
  }
}

const std::vector<uint32_t>* FileNames::names_of(uint32_t i) const {
  return i < file_.size() && file_[i] != UINT32_MAX ? &names_[file_[i]] : nullptr;
}

uint32_t FileNames::shown(uint32_t i) const {
  const std::vector<uint32_t>* names = names_of(i);
  if (!names) return i;
  for (uint32_t n : *names)
    if (n >= link_.size() || !link_[n]) return n;
  return i;
}

std::vector<uint32_t> FileNames::others(uint32_t i) const {
  std::vector<uint32_t> out;
  if (const std::vector<uint32_t>* names = names_of(i))
    for (uint32_t n : *names)
      if (n != i) out.push_back(n);
  return out;
}

void FileNames::show_files(std::vector<std::vector<uint32_t>>* groups) const {
  for (std::vector<uint32_t>& g : *groups)
    for (uint32_t& m : g) m = shown(m);
}

void print_groups(const RecordTable& t, const Report& rp,
                  const std::vector<std::vector<uint32_t>>& groups, const FileNames& names,
                  const char* path_target, const std::string& start_host, const Contents& c) {
  const bool json = rp.json(), host = rp.host_names();
  uint32_t count = 0;
  uint64_t loss = 0;
  for (const std::vector<uint32_t>& g : groups) {
    Rec* head;
    t.readrec(&head, g[0]);
    if (json) print_json_group(t, g, head, names, path_target, start_host, c);
    else print_text_group(t, g, head, path_target, start_host, host);
    // Every file of a group counts; every one but the head is a loss.
    count += static_cast<uint32_t>(g.size());
    // The whole sizes where host facts are shown (/u, /oj).
    loss += (json || host ? t.rec_size(g[0]) : head->size) * (g.size() - 1);
  }
  if (json) {
    json_dff_summary(count, loss);
    return;
  }
  Stream* out = dos_stdout();
  dos_printf(out, "\nWas found %lu diplicate file(s).\n", static_cast<unsigned long>(count));
  dos_printf(out, "Loss %llu byte(s) in duplicate file(s).\n", static_cast<unsigned long long>(loss));
}

}  // namespace dff_internal

}  // namespace talven
