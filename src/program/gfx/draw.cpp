/*
 * Turns each drawing operation into a parameter block, copies it to the ROM's work segment and
 * raises the interrupt that reads it there. Plotting, lines, boxes, circles and painting pass
 * their points through the view mapping first, while gr_get, gr_put and gr_point hand coordinates
 * over as given. The last point links calls, so that gr_line_to can continue from it. lio_init
 * must have succeeded before anything here is called.
 */
#include "gfx/draw.h"

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "gfx/view.h"

namespace prog {

namespace {

// Bytes 0-7 and 8-17 of a line, box or filled box; `shape` is bytes 9-10 as one word.
void line_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, int16_t shape,
                int16_t colour2) {
    DevicePoint a = map_first(x1, y1);
    DevicePoint b = map_second(x2, y2);
    LioBlock block;
    block.word(0, a.x);
    block.word(2, a.y);
    block.word(4, b.x);
    block.word(6, b.y);
    block.byte(8, colour);
    block.word(9, shape);
    block.word(11, colour2);
    block.byte(13, 0);
    block.word(14, 0);
    block.word(16, int16_t(lio_data_seg));
    block.store();
    lio_call(LIO_LINE);
}

}  // namespace

void gr_pset(int16_t x, int16_t y, int16_t colour) {
    DevicePoint p = map_first(x, y);
    LioBlock block;
    block.word(0, p.x);
    block.word(2, p.y);
    block.byte(4, colour);
    block.store();
    lio_call(LIO_PSET);
    // Kept as the caller's logical coordinates, not p: gr_line_to feeds them back through gr_line,
    // which would otherwise map them twice.
    gr_last_x = x;
    gr_last_y = y;
}

void gr_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    line_block(x1, y1, x2, y2, colour, 0x0000, 0);
    gr_last_x = x2;
    gr_last_y = y2;
}

void gr_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    line_block(x1, y1, x2, y2, colour, 0x0001, 0);
    gr_last_x = x2;
    gr_last_y = y2;
}

void gr_boxfill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, int16_t colour2) {
    line_block(x1, y1, x2, y2, colour, 0x0102, colour2);
    gr_last_x = x2;
    gr_last_y = y2;
}

void gr_circle(int16_t x, int16_t y, int16_t rx, int16_t ry, int16_t colour, int16_t mode) {
    DevicePoint c = map_first(x, y);
    LioBlock block;
    block.word(0, c.x);
    block.word(2, c.y);
    // Only the centre is mapped; the radii reach the ROM unchanged.
    block.word(4, rx);
    block.word(6, ry);
    block.byte(8, colour);
    if (mode == 0) block.byte(9, 0);
    else if (mode == 1) block.byte(9, 0x20);
    block.store();
    // Byte 18 and the word at 21 lie apart from the fields gathered in the block, so they are
    // written singly, but still before the call.
    if (mode == 1) lio_set_byte(18, 0xFF);
    lio_set_word(21, int16_t(lio_data_seg));
    lio_call(LIO_CIRCLE);
    gr_last_x = x;
    gr_last_y = y;
}

// Leaves the last point alone, so a fill between two gr_line_to calls does not break the chain.
void gr_paint(int16_t x, int16_t y, int16_t c1, int16_t c2) {
    DevicePoint p = map_first(x, y);
    LioBlock block;
    block.word(0, p.x);
    block.word(2, p.y);
    block.byte(4, c1);
    block.byte(5, c2);
    block.word(6, 2560);
    block.word(8, 1696);
    block.store();
    lio_call(LIO_PAINT);
}

void gr_get(int16_t x1, int16_t y1, int16_t x2, int16_t y2, svc::far_ptr buffer, int16_t length) {
    LioBlock block;
    block.word(0, x1);
    block.word(2, y1);
    block.word(4, x2);
    block.word(6, y2);
    block.word(8, int16_t(buffer.off));
    // The segment is the program's own and buffer.seg is ignored, so the buffer must lie in the
    // data segment; gr_put has the same rule.
    block.word(10, int16_t(lio_data_seg));
    block.word(12, length);
    block.store();
    lio_call(LIO_GET);
}

void gr_put(int16_t x, int16_t y, svc::far_ptr buffer, int16_t length, int16_t mode) {
    LioBlock block;
    block.word(0, x);
    block.word(2, y);
    block.word(4, int16_t(buffer.off));
    block.word(6, int16_t(lio_data_seg));
    block.word(8, length);
    block.word(10, mode);
    block.store();
    lio_call(LIO_PUT);
}

int16_t gr_point(int16_t x, int16_t y) {
    LioBlock block;
    block.word(0, x);
    block.word(2, y);
    block.store();
    lio_call(LIO_POINT);
    // Read at once, because the next LIO call overwrites lio_out_regs; AH is dropped.
    return int16_t(lio_out_regs.h.al);
}

void gr_line_to(int16_t x, int16_t y, int16_t colour) {
    gr_line(gr_last_x, gr_last_y, x, y, colour);
    gr_last_x = x;
    gr_last_y = y;
}

}  // namespace prog
