#include "host/run/pilot.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "host/run/input_feed.h"
#include "host/states/state_sections.h"
#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace host {

namespace {

constexpr int kPaddleRow = 190;
constexpr int kPromptRow = 15;
constexpr int kPromptColumn = 24;
constexpr int kLandingRow = 189;    // the ball meets the paddle from the row above it
constexpr int kFullScanEvery = 10;  // acts between whole-screen searches while the ball is lost
constexpr uint8_t kReturn = pc98::key("RETURN"), kSpace = pc98::key("SPACE");
constexpr uint8_t kLeft = pc98::key("LEFT"), kRight = pc98::key("RIGHT");

constexpr int kLineBytes = pc98::GraphicsRom::kBytesPerLine;
constexpr uint32_t kB = pc98::kPlaneAddress[0];
constexpr uint32_t kR = pc98::kPlaneAddress[1];
constexpr uint32_t kG = pc98::kPlaneAddress[2];
constexpr uint32_t kE = pc98::kPlaneAddress[3];

// The bits of the byte at `off` whose pixels are red (only the red plane set).
inline uint8_t red_bits(const uint8_t* mem, uint32_t off) {
    return uint8_t(mem[kR + off] & ~(mem[kB + off] | mem[kG + off] | mem[kE + off]));
}
inline uint8_t white_bits(const uint8_t* mem, uint32_t off) {
    return uint8_t(mem[kR + off] & mem[kB + off] & mem[kG + off] & ~mem[kE + off]);
}

int leftmost_bit(uint8_t b) { return b ? std::countl_zero(b) : -1; }

// The first red pixel in rows y1..y2 and byte columns c1..c2 (at most eight of them); false
// when there is none. Each row's columns are first tested as one word of each plane (the
// eight bytes from c1 on stay inside the plane's memory, which runs past its last row).
bool search(const uint8_t* mem, int y1, int y2, int c1, int c2, int& x, int& y) {
    static_assert(pc98::kPlaneBytes + 8 <= 0x8000, "a plane's memory runs past its last row");
    const uint64_t columns = c2 - c1 >= 7 ? ~uint64_t{0} : (uint64_t{1} << 8 * (c2 - c1 + 1)) - 1;
    for (int row = y1; row <= y2; ++row) {
        const uint32_t at = uint32_t(row * kLineBytes + c1);
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t b, r, g, e;  // the column c1 + i is byte i
            std::memcpy(&r, mem + kR + at, 8);
            if (!(r & columns)) continue;  // nothing red on the red plane: the others unread
            std::memcpy(&b, mem + kB + at, 8);
            std::memcpy(&g, mem + kG + at, 8);
            std::memcpy(&e, mem + kE + at, 8);
            if (!(r & ~(b | g | e) & columns)) continue;
        }
        for (int col = c1; col <= c2; ++col)
            if (uint8_t bits = red_bits(mem, uint32_t(row * kLineBytes + col))) {
                x = col * 8 + leftmost_bit(bits);
                y = row;
                return true;
            }
    }
    return false;
}

// The first 32-byte stretch (from `off` on, below `bytes`) with a red pixel in it, or where
// the whole stretches end. Thirty-two bytes of a plane are one value of the compilers' vector
// extension; on x86-64 the loop is built twice, for AVX2 (one register a plane) and for the
// SSE2 every such processor has (two), and the first call picks the one the processor runs
// (where the binary format has the indirect functions that pick: ELF; PE takes SSE2).
// A red pixel has its bit in the red plane, which is empty over most of the screen: the red
// plane alone is read four stretches at a time, and the other planes only where it has bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
[[gnu::target_clones("avx2", "default")]]
#endif
uint32_t
first_red_stretch(const uint8_t* mem, uint32_t off, uint32_t bytes) {
    using Bytes32 = uint64_t __attribute__((vector_size(32)));
    // (Vectors go by reference: the default clone has no AVX registers to pass them in.)
    auto load = [mem](Bytes32& v, uint32_t at) { std::memcpy(&v, mem + at, 32); };
    auto any = [](const Bytes32& v) { return (v[0] | v[1] | v[2] | v[3]) != 0; };
    while (off + 32 <= bytes) {
        if (off + 128 <= bytes) {
            Bytes32 r0, r1, r2, r3;
            load(r0, kR + off), load(r1, kR + off + 32), load(r2, kR + off + 64);
            load(r3, kR + off + 96);
            const Bytes32 red = r0 | r1 | r2 | r3;
            if (!any(red)) {
                off += 128;
                continue;
            }
        }
        for (const uint32_t end = std::min(off + 128, bytes); off + 32 <= end; off += 32) {
            Bytes32 r, b, g, e;
            load(r, kR + off);
            if (!any(r)) continue;
            load(b, kB + off), load(g, kG + off), load(e, kE + off);
            const Bytes32 red = r & ~(b | g | e);
            if (any(red)) return off;
        }
    }
    return off;
}

// The first red pixel of the whole screen (rows 0..last_row), 32 bytes of each plane at a
// time: the rows follow one another in the planes, so the screen is one run of bytes. The
// search mostly finds nothing (the ball is between its erase and its redraw), so it is the
// pass over all of it that counts.
bool search_screen(const uint8_t* mem, int last_row, int& x, int& y) {
    const uint32_t bytes = uint32_t(last_row + 1) * 80;
    for (uint32_t off = first_red_stretch(mem, 0, bytes); off < bytes; ++off)
        if (uint8_t bits = red_bits(mem, off)) {
            x = int(off % 80) * 8 + leftmost_bit(bits);
            y = int(off / 80);
            return true;
        }
    return false;
}

// Where the ball will cross the landing row, bouncing off the side edges.
int landing_x(int x, int y, int dx, int dy) {
    if (dy <= 0 || dx == 0 || y >= kLandingRow) return x;
    int64_t end = int64_t(x) + int64_t(dx) * (kLandingRow - y);
    // Fold the straight path back into 0..639.
    int64_t period = 2 * 639;
    int64_t m = ((end % period) + period) % period;
    return int(m <= 639 ? m : period - m);
}

}  // namespace

bool Pilot::find_ball(const pc98::Machine& m) {
    const uint8_t* mem = m.memory().raw();
    const int last_row = m.lio().height() - 1;
    int x, y;
    if (ball_x_ >= 0) {
        int c = ball_x_ / 8;
        if (search(mem, std::max(0, ball_y_ - 6), std::min(last_row, ball_y_ + 6),
                   std::max(0, c - 2), std::min(79, c + 2), x, y)) {
            if (x != ball_x_ || y != ball_y_) {
                dx_ = x - ball_x_;
                dy_ = y > ball_y_ ? 1 : y < ball_y_ ? -1 : dy_;
            }
            ball_x_ = x;
            ball_y_ = y;
            return true;
        }
    }
    // Lost: look at the whole screen now and then, not at every act.
    if (ball_x_ >= 0 || ++acts_since_full_scan_ >= kFullScanEvery) {
        acts_since_full_scan_ = 0;
        ball_x_ = ball_y_ = -1;
        if (search_screen(mem, last_row, x, y)) {
            ball_x_ = x;
            ball_y_ = y;
            return true;
        }
    }
    return false;
}

void Pilot::send(pc98::Machine& m, InputFeed& feed, Recorder* recorder, uint8_t key, bool down) {
    if (watching_only_) return;
    InputEvent e;
    e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    e.key = key;
    feed.apply(m, e, recorder);
}

void Pilot::act_if_due(pc98::Machine& m, InputFeed& feed, Recorder* recorder) {
    if (m.now_ns() < due_ns_) return;
    act(m, feed, recorder);
    due_ns_ = m.now_ns() + kIntervalNs;
}

void Pilot::act(pc98::Machine& m, InputFeed& feed, Recorder* recorder) {
    // RETURN goes down for one act and up at the next.
    if (return_) {
        hold(m, feed, recorder, kReturn, return_, false);
    } else if (m.console().code_at(kPromptColumn, kPromptRow) != pc98::text::kBlankCode) {
        hold(m, feed, recorder, kLeft, left_, false);
        hold(m, feed, recorder, kRight, right_, false);
        hold(m, feed, recorder, kSpace, space_, false);
        hold(m, feed, recorder, kReturn, return_, true);
        ball_x_ = ball_y_ = -1;
        return;
    }

    // The paddle: from the first white pixel on its row to the last.
    const uint8_t* mem = m.memory().raw();
    int left = -1, right = -1;
    for (int word = 0; word < kLineBytes; word += 8) {
        const uint32_t at = uint32_t(kPaddleRow * kLineBytes + word);
        uint64_t b, r, g, e;
        std::memcpy(&r, mem + kR + at, 8);
        if (!r) continue;  // white has the red plane's bit too
        std::memcpy(&b, mem + kB + at, 8);
        std::memcpy(&g, mem + kG + at, 8);
        std::memcpy(&e, mem + kE + at, 8);
        const uint64_t white = r & b & g & ~e;
        if (!white) continue;  // no white in these eight bytes
        if constexpr (std::endian::native == std::endian::little) {
            // The column word + i is byte i: the first and last bytes with white in them.
            const int first = std::countr_zero(white) / 8,
                      last = (63 - std::countl_zero(white)) / 8;
            if (left < 0) left = (word + first) * 8 + std::countl_zero(uint8_t(white >> 8 * first));
            right = (word + last) * 8 + 7 - std::countr_zero(uint8_t(white >> 8 * last));
            continue;
        }
        for (int col = word; col < word + 8; ++col) {
            const uint8_t w = white_bits(mem, uint32_t(kPaddleRow * kLineBytes + col));
            if (!w) continue;
            if (left < 0) left = col * 8 + std::countl_zero(w);
            right = col * 8 + 7 - std::countr_zero(w);
        }
    }
    bool ball = find_ball(m);
    if (left < 0 || !ball || ball_y_ > kLandingRow + 1) {
        hold(m, feed, recorder, kLeft, left_, false);
        hold(m, feed, recorder, kRight, right_, false);
        hold(m, feed, recorder, kSpace, space_, false);
        paddle_centre_ = left < 0 ? -1 : (left + right) / 2;
        return;
    }
    paddle_centre_ = (left + right) / 2;
    int target = landing_x(ball_x_, ball_y_, dx_, dy_);
    int diff = target - paddle_centre_;
    int slack = std::max(2, (right - left) / 4);
    hold(m, feed, recorder, kLeft, left_, diff < -slack);
    hold(m, feed, recorder, kRight, right_, diff > slack);
    hold(m, feed, recorder, kSpace, space_, std::abs(diff) > 48);
}

void Pilot::save(FieldWriter& out) const {
    for (int v : {ball_x_, ball_y_, dx_, dy_, paddle_centre_, acts_since_full_scan_})
        out.put(int32_t(v));
    for (bool b : {left_, right_, space_, return_, watching_only_}) out.flag(b);
    out.put(due_ns_);
}

void Pilot::load(FieldReader& in) {
    Pilot p;
    p.ball_x_ = in.within<int32_t>(-1, pc98::kFrameWidth - 1, "ball's place");
    p.ball_y_ = in.within<int32_t>(-1, pc98::kFrameHeight - 1, "ball's place");
    p.dx_ = in.within<int32_t>(-pc98::kFrameWidth, pc98::kFrameWidth, "ball's motion");
    p.dy_ = in.within<int32_t>(-pc98::kFrameHeight, pc98::kFrameHeight, "ball's motion");
    p.paddle_centre_ = in.within<int32_t>(-1, pc98::kFrameWidth, "paddle's place");
    p.acts_since_full_scan_ = in.within<int32_t>(0, kFullScanEvery, "acts since a search");
    for (bool* b : {&p.left_, &p.right_, &p.space_, &p.return_, &p.watching_only_})
        *b = in.flag("pilot's key");
    p.due_ns_ = in.within<int64_t>(0, INT64_MAX / 2, "pilot's time");
    *this = p;
}

}  // namespace host
