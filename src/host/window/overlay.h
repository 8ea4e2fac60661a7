// The window's own short messages over the picture ("Paused", "Screenshot saved: NAME"):
// drawn into a copy of the composed frame on its way to the screen, never into the machine,
// so screenshots, recordings and the machine's outputs stay without them.
#pragma once

#include <string_view>

#include "host/frame.h"
#include "host/letterbox.h"

namespace host {

// Draws `text` (ASCII; anything else shows as '?') in the character ROM's 8 x 16 glyphs,
// white on a dimmed band in the top right corner, cut at the frame's width. Returns the
// frame rows it changed.
RowSpan draw_overlay(Frame& frame, std::string_view text);

}  // namespace host
