// Where the words of the program's stack and module state point, so that a copy of them can
// be put back in another process of the same build, whose code, libraries, stack and objects
// lie at other addresses.
//
// A region is either a module the process has loaded (the program's own, a library), known
// by its file's name and its build id, or one the run names: its stack, its objects. Each
// 8-byte word of a block that points into a region is written as the region and the offset
// in it, and put back at the same offset of that region in the process that loads it. A
// word that points into memory of no region (the heap of someone else's object, a thread's
// stack) cannot be carried: encode() says so, and the block is not written.
//
// The words that point nowhere are taken to be plain numbers and written as they are. A
// number that happens to fall inside a region is moved with it: harmless where the region
// lies at the same place, and a number in the middle of a module's or an object's addresses
// is not one the program computes. The regions themselves are checked: a module is taken
// only where its build id matches, a named region only where its size matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

class FieldReader;
class FieldWriter;

class PointerRegions {
public:
    // Whether this build can tell where the process's modules and mappings lie (Linux).
    static bool available();

    // A region of the run's own, by an id below kNamed.
    static constexpr uint16_t kNamed = 4096;
    void name(uint16_t id, const void* base, size_t bytes);

    // `block` written to `out` (its words, a map of which were moved, the regions used);
    // false with `why`, `out` as it was, when a word points into memory of no region.
    bool encode(std::span<const uint8_t> block, FieldWriter& out, std::string& why) const;
    // Such a block read back into `to` (exactly its size), every moved word put back at its
    // region here. Throws StateRefused (nothing written) when the block is of another size,
    // a region it names is not here or not the same, an offset lies outside its region.
    void decode(FieldReader& in, std::span<uint8_t> to) const;

    // The build id of the module that holds this code (empty where none is known).
    static const std::vector<uint8_t>& own_build_id();

private:
    struct Named {
        uint16_t id;
        uintptr_t base;
        size_t bytes;
    };
    std::vector<Named> named_;
};

}  // namespace host
