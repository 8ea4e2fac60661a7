// DOS's find first and find next (int 21h, 4Eh/4Fh): the entries of a folder that match a
// pattern, handed out one at a time through the transfer area.
#include "pc98/dos.h"

#include <algorithm>

#include "pc98/civil_time.h"
#include "pc98/host_files.h"
#include "pc98/machine.h"

namespace pc98 {

namespace {

// What find next hands out of an entry, the transfer area's bytes from 21 on: the attribute,
// the time and date it was last written, its size and its name.
std::array<uint8_t, 22> found_entry(const DosEntry& e, const host_files::Info& st) {
    std::array<uint8_t, 22> found{};
    found[0] = e.kind == EntryKind::Dir
                   ? Dos::kAttrDir
                   : uint8_t(Dos::kAttrArchive | (st.writable ? 0 : Dos::kAttrReadOnly));
    // The whole seconds, rounded down as the host's clock counts them before 1970 too.
    const int64_t second =
        st.modified_ns / 1'000'000'000 - (st.modified_ns % 1'000'000'000 < 0 ? 1 : 0);
    const DosStamp stamp = dos_stamp(second);
    const uint16_t time = stamp.time, date = stamp.date;
    uint32_t size =
        e.kind == EntryKind::Dir ? 0 : uint32_t(std::min<uint64_t>(st.size, 0xFFFFFFFFu));
    found[1] = uint8_t(time);
    found[2] = uint8_t(time >> 8);
    found[3] = uint8_t(date);
    found[4] = uint8_t(date >> 8);
    for (int i = 0; i < 4; ++i) found[5 + i] = uint8_t(size >> (8 * i));
    std::copy(e.dos_name.begin(), e.dos_name.end(), found.begin() + 9);  // at most 12 bytes
    return found;
}

}  // namespace

void Dos::find_first(Regs& r) {
    std::string path = asciiz(r.ds, r.dx);
    uint8_t attr = r.cl();
    DosPlace p = drives_->locate(path);
    r.carry = true;
    if (p.error) {
        r.ax = uint16_t(p.error);
        return;
    }
    auto pattern = dos_pattern_of(p.last);
    if (!pattern) {
        r.ax = doserr::kFileNotFound;
        return;
    }
    // An attribute of exactly 08h asks for the volume label, and these drives have none.
    if (attr == kAttrVolume) {
        r.ax = doserr::kNoMoreFiles;
        return;
    }

    Search s;
    s.head[0] = uint8_t(p.drive + 1);
    std::copy(pattern->begin(), pattern->end(), s.head.begin() + 1);
    s.head[12] = attr;
    const auto entries = drives_->listing(p.dir.get());
    for (const DosEntry& e : *entries) {
        // Read-only and archived files are always found, folders only when asked for;
        // host files are never hidden or system files.
        if (e.kind == EntryKind::Other || (e.kind == EntryKind::Dir && !(attr & kAttrDir)))
            continue;
        if (!dos_pattern_matches(*pattern, dos_fcb_of(e.dos_name))) continue;
        host_files::Info st;
        if (!host_files::info_at(p.dir.get(), e.host_name, st)) continue;
        s.found.push_back(found_entry(e, st));
    }
    if (s.found.empty()) {
        r.ax = doserr::kNoMoreFiles;
        return;
    }
    s.id = next_search_id_++;
    if (next_search_id_ == 0) next_search_id_ = 1;
    if (searches_.size() == kKeptSearches) searches_.erase(searches_.begin());
    searches_.push_back(std::move(s));
    put_found(searches_.back(), r);
}

void Dos::find_next(Regs& r) {
    Memory& mem = m_->memory();
    uint16_t id = mem.read16(dta_.seg, uint16_t(dta_.off + 15));
    auto it = std::find_if(searches_.begin(), searches_.end(),
                           [id](const Search& s) { return s.id == id; });
    if (it == searches_.end() || it->next >= it->found.size()) {
        r.carry = true;
        r.ax = doserr::kNoMoreFiles;
        return;
    }
    put_found(*it, r);
}

void Dos::put_found(Search& s, Regs& r) {
    // The transfer area: 21 bytes of search state (drive, pattern, attribute, entry number,
    // search number), then attribute, time, date, size and the zero-terminated name.
    Memory& mem = m_->memory();
    const auto& found = s.found[s.next++];
    s.head[13] = uint8_t(s.next);
    s.head[14] = uint8_t(s.next >> 8);
    s.head[15] = uint8_t(s.id);
    s.head[16] = uint8_t(s.id >> 8);
    for (int i = 0; i < 21; ++i) mem.write8(dta_.seg, uint16_t(dta_.off + i), s.head[i]);
    for (int i = 0; i < 22; ++i) mem.write8(dta_.seg, uint16_t(dta_.off + 21 + i), found[i]);
    r.carry = false;
    r.ax = 0;
}

}  // namespace pc98
