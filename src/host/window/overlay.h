// The window's own short notices ("Paused - ...", "Screenshot saved: NAME"): drawn in the
// letterbox's strip below the picture (lay_out), or, where a whole multiple leaves no room for
// one, into a copy of the composed frame on its way to the screen. Never into the machine:
// screenshots, recordings and the machine's outputs stay without them.
#pragma once

#include <string_view>
#include <vector>

#include "host/media/letterbox.h"
#include "pc98/frame.h"

namespace host {

// The 8 x 16 glyphs of a UTF-8 line: ASCII from the character ROM, an em dash as a rule
// through the middle, anything else (and a byte that is no UTF-8) as '?'.
std::vector<const uint8_t*> notice_glyphs(std::string_view utf8);

// Clears the layout's strip in a 32-bit pixel buffer (pitch in pixels) to black and draws
// `text` in it, white, centred, at the layout's text scale, cut to the glyphs that fit.
// Nothing outside the strip changes; a strip too low for a glyph is only cleared.
void draw_notice(uint32_t* dst, int pitch_px, const Layout& layout, std::string_view text);

// The last resort, where there is no strip: `text` white on a dimmed band in the frame's
// bottom right corner, away from the game's title and score lines, cut at the frame's width.
// Returns the frame rows it changed.
RowSpan draw_overlay(pc98::Frame& frame, std::string_view text);

}  // namespace host
