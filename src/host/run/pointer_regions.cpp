/*
 * Turns a block of raw memory into position-independent words and back, using the dynamic loader's
 * module list and /proc/self/maps. Both directions share one process-wide ProcessMap behind a
 * mutex, which is read again when an address or module is not found in it. encode() sorts each
 * 8-byte word into a named region, a module, a plain number or a partly overwritten pointer, and
 * starts writing once no word can be refused any more. decode() reads the same fields in the same
 * order, checks regions and modules against this process, and rebuilds the words in a buffer of
 * its own before touching the target.
 */
#include "host/run/pointer_regions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "host/states/state_sections.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define SEISENDA_REGIONS 1
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace host {

namespace {

#ifdef SEISENDA_REGIONS

// A moved word holds its region's code in the top 16 bits and the offset in the low 48: code 3
// with offset 0x20 becomes 0x0003000000000020.
constexpr int kOffsetBits = 48;
constexpr uint64_t kOffsetMask = (uint64_t(1) << kOffsetBits) - 1;

struct Module {
    std::string name;  // the file's name without its folder ("" for the program itself)
    std::vector<uint8_t> build_id;
    uintptr_t bias = 0;  // where its addresses are counted from
    // One [lo, hi) pair for each loadable segment, as run-time addresses. Gaps between segments
    // belong to no span, so contains() says no for them.
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    bool contains(uintptr_t a) const {
        for (const auto& [lo, hi] : spans)
            if (a >= lo && a < hi) return true;
        return false;
    }
};

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Walks the notes of each PT_NOTE segment as it lies in memory. A note is a header, a name and a
// descriptor, the last two each padded to 4 bytes: a 12-byte header, a 4-byte name and a 20-byte
// id put the next note at +36. Returns an empty id when no note matches.
std::vector<uint8_t> build_id_of(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        const uint8_t* end = p + ph.p_memsz;
        // The difference is compared as a signed number, so a tail too short for another header
        // ends the walk.
        while (end - p >= ptrdiff_t(sizeof(ElfW(Nhdr)))) {
            ElfW(Nhdr) n;
            std::memcpy(&n, p, sizeof n);
            const uint8_t* name = p + sizeof n;
            const uint8_t* desc = name + (n.n_namesz + 3) / 4 * 4;
            const uint8_t* next = desc + (n.n_descsz + 3) / 4 * 4;
            // A note whose padded end would pass the segment's end is not read; the walk goes on
            // with the next segment.
            if (next > end) break;
            // The length 4 counts the terminating zero, which memcmp compares too.
            if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                return {desc, desc + n.n_descsz};
            p = next;
        }
    }
    return {};
}

// The modules of the process as it is now.
std::vector<Module> list_modules() {
    std::vector<Module> out;
    // The callback is a plain function pointer, so the lambda can capture nothing and gets the
    // vector through `data`. Returning 0 asks for the next module; any other value would end the
    // listing early.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Module m;
            m.name = base_name(info->dlpi_name ? info->dlpi_name : "");
            m.bias = info->dlpi_addr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                // p_memsz rather than the size in the file, so that zero-initialised data, which
                // takes no room in the file, still counts as part of the module.
                if (ph.p_type == PT_LOAD)
                    m.spans.emplace_back(info->dlpi_addr + ph.p_vaddr,
                                         info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
            }
            m.build_id = build_id_of(info);
            if (!m.spans.empty()) static_cast<std::vector<Module>*>(data)->push_back(m);
            return 0;
        },
        &out);
    return out;
}

// The process's mappings ([lo, hi) each), from /proc/self/maps.
std::vector<std::pair<uintptr_t, uintptr_t>> list_mappings() {
    // Stays empty when the file cannot be opened; encode() then leans on the module list and on
    // mapped_now().
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    if (FILE* f = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long lo = 0, hi = 0;
            if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2) out.emplace_back(lo, hi);
            if (!std::strchr(line, '\n')) {  // a long name: the rest of its line
                int c;
                while ((c = std::fgetc(f)) != EOF && c != '\n') {
                }
            }
        }
        std::fclose(f);
    }
    return out;
}

// What the process has loaded and mapped, as last looked at; looked at again when a word
// falls where nothing was.
struct ProcessMap {
    // Held by encode() and decode() for as long as they use the lists or pointers into them. It is
    // not recursive, so code holding it must not lock it again.
    std::mutex lock;
    std::vector<Module> modules = list_modules();
    std::vector<std::pair<uintptr_t, uintptr_t>> mappings = list_mappings();

    // Replaces both lists, so every Module pointer got from module_of() or own() before the call
    // dangles after it and has to be looked up again.
    void refresh() {
        modules = list_modules();
        mappings = list_mappings();
    }
    bool mapped(uintptr_t a) const {
        for (const auto& [lo, hi] : mappings)
            if (a >= lo && a < hi) return true;
        return false;
    }
    const Module* module_of(uintptr_t a) const {
        for (const Module& m : modules)
            if (m.contains(a)) return &m;
        return nullptr;
    }
    // The module that holds this code: a copy of the same library loaded again under another
    // name (a frontend's second instance) is the same build, and each copy's words are its own.
    const Module* own() const {
        // Takes the function's address without calling it. A call here could take the lock that
        // the caller already holds.
        return module_of(reinterpret_cast<uintptr_t>(&PointerRegions::own_build_id));
    }
};

// Whether the page at `a` is mapped now (the kernel asked; the list may be older).
bool mapped_now(uintptr_t a) {
    // mincore() wants an address at the start of a page, hence the mask: with 4096-byte pages
    // 0x12345 is asked about as 0x12000. It fails with ENOMEM for an unmapped page; any other
    // failure is counted as mapped, which leads encode() to refuse the word rather than write it
    // as a number.
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char in_core = 0;
    return mincore(reinterpret_cast<void*>(a & ~(page - 1)), 1, &in_core) == 0 || errno != ENOMEM;
}

// A word whose low 1, 2 or 4 bytes were written over a pointer into [lo, hi) (a short
// number stored in a slot that held one): the byte count, or 0 when it is no such word.
int partial_bytes(uint64_t w, uint64_t lo, uint64_t hi) {
    // Tries the fewest overwritten bytes first. With a region from 0x7f0012345000 to
    // 0x7f0012346000, the word 0x7f0012340005 fails at 1 byte (0x7f00123400 is below 0x7f00123450)
    // and matches at 2 (0x7f001234 on both sides). Once no high bytes are left, as for the word 5,
    // there is nothing to recognise and wider shifts would give zero again.
    for (int bytes : {1, 2, 4}) {
        const int shift = 8 * bytes;
        const uint64_t upper = w >> shift;
        if (upper == 0) return 0;
        if (upper >= lo >> shift && upper <= (hi - 1) >> shift) return bytes;
    }
    return 0;
}
ProcessMap& process_map() {
    // Built at the first call, which is when the modules and mappings are first read, and shared
    // by all PointerRegions objects.
    static ProcessMap map;
    return map;
}

#endif

}  // namespace

bool PointerRegions::available() {
#ifdef SEISENDA_REGIONS
    // Without a build id a block's own-module words could not be matched to the same build, so a
    // program linked without one counts as unavailable.
    return !own_build_id().empty();
#else
    return false;
#endif
}

const std::vector<uint8_t>& PointerRegions::own_build_id() {
    // Worked out once and kept. The first call takes the map's lock, so it must not come from code
    // that holds it.
    static const std::vector<uint8_t> id = [] {
#ifdef SEISENDA_REGIONS
        const auto here = reinterpret_cast<uintptr_t>(&PointerRegions::own_build_id);
        ProcessMap& map = process_map();
        std::lock_guard<std::mutex> hold(map.lock);
        if (const Module* m = map.module_of(here)) return m->build_id;
#endif
        return std::vector<uint8_t>();
    }();
    return id;
}

void PointerRegions::name(uint16_t id, const void* base, size_t bytes) {
    // Id 0 is kept free because code 0 means "no region" in encode(), and codes from kNamed up
    // stand for modules.
    if (id == 0 || id >= kNamed) throw std::invalid_argument("a named region's id is 1 to 4095");
    if (bytes == 0) return;
    // Naming an id again replaces its region, so each id has at most one entry. A zero size has
    // returned before this and leaves an earlier entry in place.
    std::erase_if(named_, [id](const Named& n) { return n.id == id; });
    named_.push_back({id, reinterpret_cast<uintptr_t>(base), bytes});
}

bool PointerRegions::encode(std::span<const uint8_t> block, FieldWriter& out,
                            std::string& why) const {
#ifndef SEISENDA_REGIONS
    (void)block;
    (void)out;
    why = "this build cannot tell where its pointers point";
    return false;
#else
    // Bytes past the last whole word cannot hold a pointer of 8 bytes and are copied as they are:
    // a block of 20 bytes has 2 words and a tail of 4.
    const size_t words = block.size() / 8;
    // One bit for each word, lowest bit first: word 10 is bit 2 of byte 1.
    std::vector<uint8_t> moved((words + 7) / 8, 0);
    std::vector<uint64_t> value(words);
    std::memcpy(value.data(), block.data(), words * 8);
    std::vector<uint8_t> partial((words + 7) / 8, 0);
    // The modules its words point into, as copies: a refresh of the map (a word where the map
    // had nothing) replaces the map's list, and with it every pointer into that list.
    std::vector<Module> used;
    ProcessMap& map = process_map();
    std::lock_guard<std::mutex> hold(map.lock);
    const Module* const own_now = map.own();
    // The bias is copied out because a refresh below would leave own_now dangling.
    const std::optional<uintptr_t> own_bias =
        own_now ? std::optional<uintptr_t>(own_now->bias) : std::nullopt;
    bool refreshed = false;
    // Gives a module's code, kNamed plus its place in `used`, adding it at first use: the first
    // module met is 4096, the next 4097. Name and bias identify it, since its address in the map's
    // list changes with a refresh. A module without a build id is refused, as a reader could not
    // tell whether its own copy is the same.
    auto module_code = [&](const Module* m) -> std::optional<uint64_t> {
        if (m->build_id.empty()) {
            why = "it points into " + (m->name.empty() ? "the program" : m->name) +
                  ", which has no build id";
            return std::nullopt;
        }
        auto at = std::find_if(used.begin(), used.end(), [m](const Module& u) {
            return u.bias == m->bias && u.name == m->name;
        });
        if (at == used.end()) at = used.insert(used.end(), *m);
        return kNamed + uint64_t(at - used.begin());
    };
    for (size_t i = 0; i < words; ++i) {
        const uint64_t w = value[i];
        uint64_t code = 0, offset = 0;
        // Inside a region, or just past its end (where a loop over it stops).
        const Named* inside = nullptr;
        const Named* at_end = nullptr;
        // Named regions come before modules, so an object that lies in a module's static data is
        // written as the object. Comparing w - base with the size avoids a sum that could wrap.
        for (const Named& n : named_) {
            if (w >= n.base && w - n.base < n.bytes && !inside) inside = &n;
            if (w == n.base + n.bytes && !at_end) at_end = &n;
        }
        // With regions 0x1000-0x2000 and 0x2000-0x3000, the word 0x2000 may be the end of the
        // first or the start of the second. The two need not touch in another process, so neither
        // reading can be picked.
        if (inside && at_end && inside != at_end) {
            char text[96];
            std::snprintf(text, sizeof text, "a word at +%zu points where two regions meet", i * 8);
            why = text;
            return false;
        }
        if (const Named* n = inside ? inside : at_end) {
            code = n->id;
            offset = w - n->base;
        }
        if (code == 0) {
            // Keeps small numbers and very large ones from costing a system call each, and from
            // being tested as partial pointers.
            const bool plausible = w >= 0x10000 && w <= 0x7fffffffffffull;
            const Module* m = map.module_of(uintptr_t(w));
            bool mapped = m || map.mapped(uintptr_t(w));
            if (!mapped && plausible && mapped_now(uintptr_t(w))) {
                // Mapped since the map was read: read it again, once a save.
                if (!refreshed) {
                    map.refresh();
                    refreshed = true;
                    // The old list is gone, so the module is looked up in the new one. If it is
                    // still null, the word is in mapped memory of no module and is refused below.
                    m = map.module_of(uintptr_t(w));
                }
                mapped = true;
            }
            if (m) {
                const auto c = module_code(m);
                if (!c) return false;
                code = *c;
                // Counted from the bias rather than from a span's start, so one number places the
                // word in whichever segment it falls.
                offset = w - m->bias;
            } else if (mapped) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "a word at +%zu points into memory of no known region (%llx)", i * 8,
                              static_cast<unsigned long long>(w));
                why = text;
                return false;
            } else if (plausible) {
                // Not a pointer (nothing is mapped there), but perhaps a short number over
                // one: its high bytes are written as those of the region it pointed into, so
                // that two processes write the same word.
                int bytes = 0;
                // The range is one byte longer than the region, so that a partly overwritten
                // pointer to its end is recognised too.
                for (const Named& n : named_)
                    if ((bytes = partial_bytes(w, n.base, n.base + n.bytes + 1))) {
                        code = n.id;
                        break;
                    }
                if (!bytes)
                    for (const Module& mod : map.modules) {
                        for (const auto& [lo, hi] : mod.spans)
                            if ((bytes = partial_bytes(w, lo, hi))) break;
                        if (bytes) {
                            const auto c = module_code(&mod);
                            if (!c) return false;
                            code = *c;
                            break;
                        }
                    }
                if (bytes) {
                    partial[i / 8] |= uint8_t(1u << (i % 8));
                    // The byte count goes in bits 32 to 47 and the surviving number below it: code
                    // 3 with 2 bytes of value 5 becomes 0x0003000200000005. The `continue` skips
                    // the moved bit, so no word is marked in both maps.
                    const uint64_t low = w & ((uint64_t(1) << (8 * bytes)) - 1);
                    value[i] = code << kOffsetBits | uint64_t(bytes) << 32 | low;
                    continue;
                }
            }
        }
        // A plain number: neither bit is set and value[i] keeps the word as it was.
        if (code == 0) continue;
        // The offset must fit its 48 bits, and the number of modules is written as a single byte.
        if (offset > kOffsetMask || used.size() > 0xff || code >= 0xffff) {
            why = "a region too large to note";
            return false;
        }
        moved[i / 8] |= uint8_t(1u << (i % 8));
        value[i] = code << kOffsetBits | offset;
    }
    // Every refusal lies above this line, which is what leaves `out` untouched when encode()
    // returns false. From here on the order of the fields must match the reads in decode().
    out.put(uint64_t(block.size()));
    // The named regions it points into, each with its size: a process whose regions are not
    // alike (another shape of run, another host's objects) refuses it.
    std::vector<const Named*> named_used;
    for (size_t i = 0; i < words; ++i)
        if (moved[i / 8] >> (i % 8) & 1 && value[i] >> kOffsetBits < kNamed) {
            const uint64_t id = value[i] >> kOffsetBits;
            // Finds its entry, since the code was taken from named_ above and this method does not
            // change the list.
            const auto n = std::find_if(named_.begin(), named_.end(),
                                        [id](const Named& r) { return r.id == id; });
            if (std::find(named_used.begin(), named_used.end(), &*n) == named_used.end())
                named_used.push_back(&*n);
        }
    out.put(uint32_t(named_used.size()));
    for (const Named* n : named_used) {
        out.put(n->id);
        out.put(uint64_t(n->bytes));
    }
    // Written in order of first use, because a word's code is its module's place in this list.
    out.put(uint8_t(used.size()));
    for (const Module& m : used) {
        // The module of this code goes by its build id alone, whatever its file is called.
        // (The main program, when it is another's, is "/", a name no file has.)
        const std::string name = m.bias == own_bias ? std::string() : m.name.empty() ? "/" : m.name;
        out.put(uint8_t(std::min<size_t>(name.size(), 255)));
        out.bytes(name.data(), std::min<size_t>(name.size(), 255));
        out.put(uint8_t(std::min<size_t>(m.build_id.size(), 255)));
        out.bytes(m.build_id.data(), std::min<size_t>(m.build_id.size(), 255));
    }
    out.bytes(moved.data(), moved.size());
    out.bytes(partial.data(), partial.size());
    out.bytes(value.data(), words * 8);
    out.bytes(block.data() + words * 8, block.size() - words * 8);
    return true;
#endif
}

void PointerRegions::decode(FieldReader& in, std::span<uint8_t> to) const {
#ifndef SEISENDA_REGIONS
    (void)to;
    in.refuse("this build cannot put pointers back");
#else
    const auto size = in.get<uint64_t>("block size");
    // Checked first, as the number of words and the lengths of both maps are worked out from
    // to.size().
    in.check(size == to.size(), "block size");
    const auto named_count = in.within<uint32_t>(0, kNamed, "region count");
    for (uint32_t i = 0; i < named_count; ++i) {
        const auto id = in.get<uint16_t>("region");
        const auto bytes = in.get<uint64_t>("region size");
        const auto n =
            std::find_if(named_.begin(), named_.end(), [id](const Named& r) { return r.id == id; });
        if (n == named_.end() || n->bytes != bytes)
            in.refuse("it points into a region this run has not, or not of that size");
    }
    const auto count = in.get<uint8_t>("module count");
    struct Base {
        uintptr_t bias;
        Module module;  // a copy: a refresh of the map replaces the map's list
    };
    // Filled in the order the modules were written, so code 4096 is bases[0].
    std::vector<Base> bases;
    ProcessMap& map = process_map();
    std::lock_guard<std::mutex> hold(map.lock);
    for (uint8_t i = 0; i < count; ++i) {
        const auto name_bytes = in.view(in.get<uint8_t>("module name length"), "module name");
        const auto id = in.view(in.get<uint8_t>("build id length"), "build id");
        const std::string name(name_bytes.begin(), name_bytes.end());
        // An empty name means the module holding this code. The other names skip that module, so a
        // second copy of the library under a listed name is not mistaken for this one.
        auto find = [&]() -> const Module* {
            if (name.empty()) return map.own();
            for (const Module& m : map.modules)
                if (m.name == (name == "/" ? std::string() : name) && &m != map.own()) return &m;
            return nullptr;
        };
        const Module* m = find();
        if (!m) {
            // A library may have been loaded since the map was read. The refresh drops the old
            // list, so the search is run anew on the new one.
            map.refresh();
            m = find();
        }
        const std::string what = name.empty() ? "this build" : name == "/" ? "the program" : name;
        // The next step dereferences m, so this relies on refuse() leaving by an exception.
        if (!m) in.refuse("it points into " + what + ", which this process has not loaded");
        // The four-iterator form compares lengths too, so an id that is just the start of the
        // other does not match.
        if (!std::equal(id.begin(), id.end(), m->build_id.begin(), m->build_id.end()))
            in.refuse("it points into another build of " + what);
        bases.push_back({m->bias, *m});
    }
    const size_t words = to.size() / 8;
    const auto moved = in.view((words + 7) / 8, "map of moved words");
    const auto partial = in.view((words + 7) / 8, "map of partial words");
    const auto value = in.view(words * 8, "words");
    const auto tail = in.view(to.size() - words * 8, "tail");
    std::vector<uint64_t> out(words);
    std::memcpy(out.data(), value.data(), words * 8);
    // The base a partial word takes its high bytes from. Codes below kNamed are looked up by id,
    // the rest by place in `bases`.
    auto base_of = [&](uint64_t code) -> uintptr_t {
        if (code >= kNamed) {
            in.check(code - kNamed < bases.size(), "module of a word");
            return bases[size_t(code - kNamed)].bias;
        }
        auto n = std::find_if(named_.begin(), named_.end(),
                              [code](const Named& r) { return r.id == code; });
        in.check(n != named_.end(), "region of a word");
        return n->base;
    };
    for (size_t i = 0; i < words; ++i) {
        if (partial[i / 8] >> (i % 8) & 1) {
            in.check(!(moved[i / 8] >> (i % 8) & 1), "map of partial words");
            const uint64_t code = out[i] >> kOffsetBits, bytes = out[i] >> 32 & 0xffff;
            in.check(bytes == 1 || bytes == 2 || bytes == 4, "partial word");
            const int shift = int(8 * bytes);
            const uint64_t low = out[i] & ((uint64_t(1) << shift) - 1);
            // The low 32 bits may hold nothing above the stated byte count: a count of 1 with
            // 0x1ff is refused, since 0xff is all that one byte can give.
            in.check((out[i] & 0xffffffffull) == low, "partial word");
            // The shifts clear the base's low bytes to make room for the number: base
            // 0x7f0011112000 with 2 bytes of value 5 gives 0x7f0011110005.
            out[i] = (uint64_t(base_of(code)) >> shift << shift) | low;
            continue;
        }
        if (!(moved[i / 8] >> (i % 8) & 1)) continue;
        const uint64_t code = out[i] >> kOffsetBits, offset = out[i] & kOffsetMask;
        if (code >= kNamed) {
            in.check(code - kNamed < bases.size(), "module of a word");
            const Base& b = bases[size_t(code - kNamed)];
            // The build is the same, so its segments lie at the same offsets; one outside them or
            // in a gap between them is refused.
            in.check(b.module.contains(b.bias + offset), "offset of a word in its module");
            out[i] = b.bias + offset;
        } else {
            auto n = std::find_if(named_.begin(), named_.end(),
                                  [code](const Named& r) { return r.id == code; });
            // An offset equal to the size is allowed, since encode() writes a pointer just past a
            // region's end that way.
            in.check(n != named_.end() && offset <= n->bytes, "region of a word");
            out[i] = n->base + offset;
        }
    }
    // The first write to `to`: a throw from any check above leaves the target as it was.
    std::memcpy(to.data(), out.data(), words * 8);
    if (!tail.empty()) std::memcpy(to.data() + words * 8, tail.data(), tail.size());
#endif
}

}  // namespace host
