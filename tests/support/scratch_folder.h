// A new folder of the test's own under the system's temporary folder, named `prefix` and a
// part no other folder there has (mkdtemp; on Windows, which has none, a random part tried
// until one is free). Throws when none can be made.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
#ifdef _WIN32
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        const std::filesystem::path p = temp / (prefix + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec)) return p;
    }
    throw std::runtime_error("cannot make a scratch folder");
#else
    std::string name = (temp / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
    return name;
#endif
}

// Removes a scratch folder and what is in it, as far as it can: on Windows a file still open
// (a machine that outlives its folder holds its files) cannot go, where the C++ library's
// remove_all goes round without end under Wine; what is left is left.
inline void remove_scratch_folder(const std::filesystem::path& dir) {
    std::error_code ec;
#ifdef _WIN32
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const auto& p : entries) {
        if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec)))
            remove_scratch_folder(p);
        else std::filesystem::remove(p, ec);
    }
    std::filesystem::remove(dir, ec);
#else
    std::filesystem::remove_all(dir, ec);
#endif
}

}  // namespace testing_support
