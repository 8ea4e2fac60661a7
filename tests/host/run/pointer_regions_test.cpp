// Words that point into a library loaded after the process's map was first read: the map is
// read again, and every word, the ones before among them, is carried by its module.
#include <gtest/gtest.h>

// Windows has no map of modules to read (its build carries no program in a state).
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/run/pointer_regions.h"
#include "host/states/state_sections.h"

namespace {

std::span<const uint8_t> bytes_of(const std::vector<uint64_t>& words) {
    return {reinterpret_cast<const uint8_t*>(words.data()), words.size() * 8};
}

TEST(PointerRegions, AWordIntoALibraryLoadedSinceTheMapWasReadIsCarried) {
    if (!host::PointerRegions::available()) GTEST_SKIP() << "no map of the process here";
    const host::PointerRegions regions;
    // A word into this code: the process's map is read.
    std::vector<uint64_t> words = {
        uint64_t(reinterpret_cast<uintptr_t>(&host::PointerRegions::own_build_id))};
    host::FieldWriter first;
    std::string why;
    ASSERT_TRUE(regions.encode(bytes_of(words), first, why)) << why;

    // GMP: installed with the compiler, and linked into nothing of the build's.
    void* library = dlopen("libgmp.so.10", RTLD_NOW | RTLD_LOCAL);
    if (!library) GTEST_SKIP() << "no libgmp.so.10 to load";
    void* code = dlsym(library, "__gmpz_init");
    ASSERT_NE(code, nullptr);
    words.push_back(uint64_t(reinterpret_cast<uintptr_t>(code)));
    host::FieldWriter second;
    ASSERT_TRUE(regions.encode(bytes_of(words), second, why)) << why;

    std::vector<uint64_t> back(words.size(), 0);
    host::FieldReader in(second.out(), "test");
    regions.decode(in,
                   std::span<uint8_t>(reinterpret_cast<uint8_t*>(back.data()), back.size() * 8));
    EXPECT_EQ(back, words);
    dlclose(library);
}

}  // namespace

#endif
