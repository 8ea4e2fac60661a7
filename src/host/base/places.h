// Where the player's files go, after the XDG base directory rules: settings under
// $XDG_CONFIG_HOME (~/.config), remembered window state under $XDG_STATE_HOME
// (~/.local/state), the kept best score under $XDG_DATA_HOME (~/.local/share), screenshots
// in the folder the program was started from unless told, and the key that seals this user's
// states under $XDG_DATA_HOME.
#pragma once

#include <string>

namespace host {

// $XDG_CONFIG_HOME/seisenda/seisenda.conf, or ~/.config/...; empty without either.
std::string settings_path();
// $XDG_STATE_HOME/seisenda/window, or ~/.local/state/...; empty without either.
std::string window_state_path();
// $XDG_DATA_HOME/seisenda/best-score.txt, or ~/.local/share/...; empty without either.
std::string best_score_path();
// $XDG_DATA_HOME/seisenda/slotN.state, the window's save slot N, or ~/.local/share/...;
// empty without either.
std::string save_slot_path(int slot);
// $XDG_DATA_HOME/seisenda/state-key, the key this user's states are sealed with
// (host/states/state_seal.h), or ~/.local/share/...; empty without either.
std::string state_key_path();
// A folder name as the player wrote it: "~" or "~/..." from $HOME, and a leading
// $XDG_PICTURES_DIR from the environment, else xdg-user-dirs' file, else ~/Pictures.
std::string expand_folder(const std::string& folder);

}  // namespace host
