// A scratch folder for one test: `drive` is what a DOS drive is mounted on, `outside` sits
// next to it and must never be touched through DOS.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "seisenda-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        base_ = tmpl;
        std::filesystem::create_directory(drive());
        std::filesystem::create_directory(outside());
        put(outside() / "secret.txt", "outside the drive");
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path base() const { return base_; }
    std::filesystem::path drive() const { return base_ / "drive"; }
    std::filesystem::path outside() const { return base_ / "outside"; }

    // A trap for paths that join a lead byte and '/' into one host name: a folder named by
    // the lone lead byte 81h, beside a link named "." and that byte leading outside.
    void lead_byte_trap() const {
        std::filesystem::create_directory(drive() / "\x81");
        std::filesystem::create_directory_symlink(outside(), drive() / ".\x81");
    }

    static void put(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void make_read_only(const std::filesystem::path& p) { ::chmod(p.c_str(), 0444); }

    // Every entry under a folder (links not followed) with its contents, to show that
    // nothing there changed.
    static std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            std::string rel = std::filesystem::relative(e.path(), dir).string();
            if (e.is_symlink()) out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
            else if (e.is_regular_file()) out[rel] = get(e.path());
            else out[rel] = "<dir>";
        }
        return out;
    }

private:
    std::filesystem::path base_;
};

}  // namespace testing_support
