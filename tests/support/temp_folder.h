// A scratch folder for one test: `drive` is what a DOS drive is mounted on, `outside` sits
// next to it and must never be touched through DOS.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace testing_support {

class TempFolder {
public:
    TempFolder() {
        base_ = make_scratch_folder("seisenda-");
        std::filesystem::create_directory(drive());
        std::filesystem::create_directory(outside());
        put(outside() / "secret.txt", "outside the drive");
    }
    ~TempFolder() { testing_support::remove_scratch_folder(base_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path base() const { return base_; }
    std::filesystem::path drive() const { return base_ / "drive"; }
    std::filesystem::path outside() const { return base_ / "outside"; }

    // A trap for paths that join a lead byte and '/' into one host name: a folder named by
    // the lone lead byte 81h, beside a link named "." and that byte leading outside. False
    // where no link can be made.
    [[nodiscard]] bool lead_byte_trap() const {
        std::filesystem::create_directory(drive() / "\x81");
        return link_folder(outside(), drive() / ".\x81");
    }

    // A symbolic link at `at` to `target` (on Windows, CreateSymbolicLinkW's: the C++
    // library there makes none). Wine's CreateSymbolicLinkW says it made one and makes
    // nothing; there the link is the POSIX system's own, made by its ln (which Wine starts as
    // it starts a Windows program), and Wine then follows it without a word, as a user's
    // link in a drive folder would be. False when the system made none (a test of links then
    // skips, kNoLinks).
    [[nodiscard]] static bool link_file(const std::filesystem::path& target,
                                        const std::filesystem::path& at) {
        return link(target, at, false);
    }
    [[nodiscard]] static bool link_folder(const std::filesystem::path& target,
                                          const std::filesystem::path& at) {
        return link(target, at, true);
    }
    static constexpr const char* kNoLinks = "no symbolic links can be made here";

    static void put(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const std::filesystem::path& p) { return read_file(p); }
    static void make_read_only(const std::filesystem::path& p) {
        std::filesystem::permissions(p, std::filesystem::perms(0444));
    }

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
    static bool link(const std::filesystem::path& target, const std::filesystem::path& at,
                     bool folder) {
#ifdef _WIN32
        CreateSymbolicLinkW(at.c_str(), target.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
        // ln -s in the link's folder, the target named from there ('/' between its names).
        std::wstring to = std::filesystem::relative(target, at.parent_path()).wstring();
        std::replace(to.begin(), to.end(), L'\\', L'/');
        std::wstring command = L"ln -s \"" + to + L"\" \"" + at.filename().wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const std::wstring folder_of_link = at.parent_path().wstring();
        if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder_of_link.c_str(), &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Wine's handle of a POSIX program is no process to wait on: the link is there once ln
        // has run, within half a minute however loaded the machine.
        for (int ms = 0; ms < 30'000; ++ms) {
            if (GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
            Sleep(1);
        }
        return false;
#else
        if (folder) std::filesystem::create_directory_symlink(target, at);
        else std::filesystem::create_symlink(target, at);
        return true;
#endif
    }

    std::filesystem::path base_;
};

}  // namespace testing_support
