/*
 * Builds the paths of the player's files from environment variables, read afresh at each call. The
 * path functions go through base_dir and pass its empty result on, so a caller has to take an
 * empty string as "no place for this file". Only the strings are put together here: no folder is
 * created and no path is checked to exist.
 */
#include "host/base/places.h"

#include <cstdlib>
#include <fstream>

namespace host {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An XDG base directory: the variable when it holds an absolute path (the rules say to
// ignore a relative one), else the fallback under $HOME.
std::string base_dir(const char* variable, const char* under_home) {
    std::string v = env(variable);
    if (!v.empty() && v[0] == '/') return v;
    std::string home = env("HOME");
    return home.empty() ? "" : home + "/" + under_home;
}

// XDG_PICTURES_DIR as xdg-user-dirs writes it in user-dirs.dirs: XDG_PICTURES_DIR="$HOME/...".
std::string pictures_dir() {
    if (std::string v = env("XDG_PICTURES_DIR"); !v.empty()) return v;
    const std::string home = env("HOME");
    std::ifstream f(base_dir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=\"";
    for (std::string line; std::getline(f, line);) {
        // The prefix test comes first, so back() is never called on an empty line.
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        if (!v.empty()) return v;
    }
    return home + "/Pictures";
}

}  // namespace

std::string settings_path() {
    std::string dir = base_dir("XDG_CONFIG_HOME", ".config");
    return dir.empty() ? "" : dir + "/seisenda/seisenda.conf";
}

std::string window_state_path() {
    std::string dir = base_dir("XDG_STATE_HOME", ".local/state");
    return dir.empty() ? "" : dir + "/seisenda/window";
}

std::string best_score_path() {
    std::string dir = base_dir("XDG_DATA_HOME", ".local/share");
    return dir.empty() ? "" : dir + "/seisenda/best-score.txt";
}

std::string save_slot_path(int slot) {
    std::string dir = base_dir("XDG_DATA_HOME", ".local/share");
    return dir.empty() ? "" : dir + "/seisenda/slot" + std::to_string(slot) + ".state";
}

std::string state_key_path() {
    std::string dir = base_dir("XDG_DATA_HOME", ".local/share");
    return dir.empty() ? "" : dir + "/seisenda/state-key";
}

std::string expand_folder(const std::string& folder) {
    // Dropping only the "~" keeps the slash: with HOME=/home/u, "~/shots" becomes /home/u/shots.
    // "~bob/x" is returned unchanged.
    if (folder == "~" || folder.rfind("~/", 0) == 0) return env("HOME") + folder.substr(1);
    const std::string var = "$XDG_PICTURES_DIR";
    // The name must end there or be followed by a slash, so a longer variable name is not taken
    // for this one.
    if (folder.rfind(var, 0) == 0 && (folder.size() == var.size() || folder[var.size()] == '/'))
        return pictures_dir() + folder.substr(var.size());
    return folder;
}

}  // namespace host
