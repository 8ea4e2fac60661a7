#include "pc98/console.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace pc98 {

namespace {

constexpr uint8_t kEsc = 0x1B;

// The labels MS-DOS puts on the function-key line of a PC-9801 at start-up.
// The labels this machine's system shows for f1..f10: a choice of this machine (a system sets
// its own); nothing the program does depends on them.
constexpr const char* kFunctionKeyLabels[text::kFunctionKeys] = {
    "C1", "CU", "CA", "S1", "SU", "VOID", "NWL", "INS", "REP", "^Z",
};

// An SGR colour digit (bit 0 red, bit 1 green, bit 2 blue) as the attribute's colour code
// (bit 0 blue, bit 1 red, bit 2 green).
constexpr uint8_t colour_code_of_sgr(int digit) {
    return uint8_t(((digit & 1) << 1) | ((digit >> 1 & 1) << 2) | (digit >> 2 & 1));
}

static_assert(text::kColumns * text::kRows * 2 <= 0x2000, "the text screen fits its segments");

uint16_t code_offset(int cell) { return uint16_t(cell * 2); }

// A word of the text screen as the memory holds it, low byte first: one load or store
// where the host keeps words so too (two byte stores and a word load over them later would
// not forward).
uint16_t get_word(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return uint16_t(p[0] | p[1] << 8);
}
void put_word(uint8_t* p, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

void Console::attach(Machine& m, Beeper& beeper, Keyboard& keyboard) {
    m_ = &m;
    beeper_ = &beeper;
    keyboard_ = &keyboard;
    cursor_column_ = cursor_row_ = 0;
    wrap_pending_ = false;
    cursor_visible_ = true;
    fkey_line_ = true;
    attribute_ = text::kNormalWhite;
    state_ = State::Text;
    lead_ = 0;
    clear_cells(0, text::kColumns * text::kRows);
}

const char* Console::function_key_label(int index) const {
    return index >= 0 && index < text::kFunctionKeys ? kFunctionKeyLabels[index] : "";
}

uint16_t Console::code_at(int column, int row) const {
    return m_->memory().read16(map::kTextCodeSeg, code_offset(row * text::kColumns + column));
}

uint8_t Console::attribute_at(int column, int row) const {
    return m_->memory().read8(map::kTextAttrSeg, code_offset(row * text::kColumns + column));
}

// ---------------------------------------------------------------- the byte stream

void Console::write(uint8_t b) {
    if (tap_) tap_(b);
    // Most bytes are plain ASCII put down short of a row's end: what take() would do with
    // them, with the cursor moving on along its row, which the cell's mark covers. (The rest
    // is a function of its own, so that its copies of the cursor are not loaded here in one
    // wide load over the narrow store of the column the byte before made.)
    if (state_ == State::Text && !lead_ && b >= 0x20 && b < 0x7F && !wrap_pending_ &&
        cursor_column_ < text::kColumns - 1) {
        break_pair(cursor_column_, cursor_row_);
        set_cell(cursor_column_, cursor_row_, b);
        ++cursor_column_;
        return;
    }
    take_and_mark(b);
}

void Console::take_and_mark(uint8_t b) {
    const int row = cursor_row_, column = cursor_column_;
    const bool shown = cursor_visible_, fkeys = fkey_line_;
    take(b);
    // The cursor is drawn on its cell and the labels on the bottom row: the display must
    // redraw where either was and is.
    if (row != cursor_row_ || column != cursor_column_ || shown != cursor_visible_) {
        DisplayChanges& changes = m_->memory().display_changes();
        changes.mark_text_row(row);
        changes.mark_text_row(cursor_row_);
    }
    if (fkeys != fkey_line_) m_->memory().display_changes().mark_text_row(text::kRows - 1);
}

void Console::take(uint8_t b) {
    switch (state_) {
        case State::Text: take_text(b); break;
        case State::Escape: take_escape(b); break;
        case State::Csi: take_csi(b); break;
        case State::EscapeEq:
            eq_row_ = b;
            state_ = State::EscapeEqRow;
            break;
        case State::EscapeEqRow:
            state_ = State::Text;
            move_to(b - 0x20, eq_row_ - 0x20);
            break;
    }
}

void Console::take_text(uint8_t b) {
    if (lead_) {
        uint8_t lead = lead_;
        lead_ = 0;
        if (auto jis = sjis_to_jis(lead, b)) {
            const uint16_t left = text::fullwidth_code(jis->j1, jis->j2, false);
            if (text::is_narrow_jis(left)) put_halfwidth(left);  // rows 9-11: one cell
            else put_fullwidth(left, text::fullwidth_code(jis->j1, jis->j2, true));
            return;
        }
        // Not a second byte: the lead byte is dropped and this byte stands on its own.
    }
    if (b < 0x20) {
        take_control(b);
    } else if (is_jis_lead(b)) {
        lead_ = b;
    } else if (b != 0x7F) {
        put_halfwidth(b);  // ASCII, half-width katakana and the machine's other one-byte glyphs
    }
}

void Console::take_control(uint8_t b) {
    switch (b) {
        case kEsc: state_ = State::Escape; break;
        case '\r':
            cursor_column_ = 0;
            wrap_pending_ = false;
            break;
        case '\n':
            wrap_pending_ = false;
            line_feed();
            break;
        case '\b':
            if (wrap_pending_) {
                wrap_pending_ = false;
            } else if (cursor_column_ > 0) {
                --cursor_column_;
            }
            break;
        case '\t':
            do put_halfwidth(' ');
            while (cursor_column_ % 8 != 0 && !wrap_pending_);
            break;
        case 0x07: beeper_->bell(); break;
        default: break;  // other control codes show nothing
    }
}

void Console::take_escape(uint8_t b) {
    state_ = State::Text;
    switch (b) {
        case '[':
            state_ = State::Csi;
            private_marker_ = 0;
            param_count_ = 0;
            std::fill(std::begin(params_), std::end(params_), 0);
            std::fill(std::begin(param_given_), std::end(param_given_), false);
            break;
        case '*':
            clear_cells(0, text_rows() * text::kColumns);
            move_to(0, 0);
            break;
        case '=': state_ = State::EscapeEq; break;
        case 'D':
            wrap_pending_ = false;
            line_feed();
            break;
        case 'E':
            cursor_column_ = 0;
            wrap_pending_ = false;
            line_feed();
            break;
        case 'M':  // up one row; on the top row it stays (nothing scrolls down)
            wrap_pending_ = false;
            if (cursor_row_ > 0) --cursor_row_;
            break;
        case kEsc: state_ = State::Escape; break;
        default:
            if (b < 0x20) take_control(b);  // a cut-off sequence: the control code still acts
            break;
    }
}

void Console::take_csi(uint8_t b) {
    if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int i = param_count_ - 1;
        if (i < kMaxParams) {
            params_[i] = std::min(kMaxParamValue, params_[i] * 10 + (b - '0'));
            param_given_[i] = true;
        }
        return;
    }
    if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        ++param_count_;
        if (param_count_ > kMaxParams + 1) param_count_ = kMaxParams + 1;
        return;
    }
    if ((b == '>' || b == '?' || b == '=' || b == '<') && param_count_ == 0 && !private_marker_) {
        private_marker_ = b;
        return;
    }
    state_ = State::Text;
    if (b >= 0x40 && b <= 0x7E) {
        run_csi(b);
        return;
    }
    // The sequence cannot go on: it is dropped and this byte stands on its own.
    take_text(b);
}

int Console::param(int i, int fallback) const {
    if (i >= std::min(param_count_, kMaxParams) || !param_given_[i]) return fallback;
    return params_[i];
}

void Console::run_csi(uint8_t final_byte) {
    if (private_marker_ == '>') {
        if (final_byte == 'h') set_private_mode(true);
        if (final_byte == 'l') set_private_mode(false);
        return;
    }
    if (private_marker_) return;

    const int last_cell = text_rows() * text::kColumns;
    const int here = cursor_row_ * text::kColumns + cursor_column_;
    switch (final_byte) {
        case 'H':
        case 'f': {
            int row = std::max(1, param(0, 1));
            int column = std::max(1, param(1, 1));
            move_to(column - 1, row - 1);
            break;
        }
        case 'A': move_to(cursor_column_, cursor_row_ - std::max(1, param(0, 1))); break;
        case 'B': move_to(cursor_column_, cursor_row_ + std::max(1, param(0, 1))); break;
        case 'C': move_to(cursor_column_ + std::max(1, param(0, 1)), cursor_row_); break;
        case 'D': move_to(cursor_column_ - std::max(1, param(0, 1)), cursor_row_); break;
        case 'J':
            switch (param(0, 0)) {
                case 0: clear_cells(here, last_cell); break;
                case 1: clear_cells(0, here + 1); break;
                case 2:
                    clear_cells(0, last_cell);
                    move_to(0, 0);
                    break;
                default: break;
            }
            break;
        case 'K': {
            const int line = cursor_row_ * text::kColumns;
            switch (param(0, 0)) {
                case 0: clear_cells(here, line + text::kColumns); break;
                case 1: clear_cells(line, here + 1); break;
                case 2: clear_cells(line, line + text::kColumns); break;
                default: break;
            }
            break;
        }
        case 'm': run_sgr(); break;
        case 's':
            saved_column_ = cursor_column_;
            saved_row_ = cursor_row_;
            break;
        case 'u': move_to(saved_column_, saved_row_); break;
        case 'n':
            // Cursor position report: the answer comes as typed input, ESC "[" row ";" column
            // "R", counted from 1, for the program to read through DOS.
            if (param(0, 0) == 6) {
                char answer[16];
                int n = std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", cursor_row_ + 1,
                                      cursor_column_ + 1);
                for (int i = 0; i < n; ++i) keyboard_->type(uint8_t(answer[i]));
            }
            break;
        default: break;
    }
}

void Console::run_sgr() {
    const int n = std::max(1, std::min(param_count_, kMaxParams));
    for (int i = 0; i < n; ++i) {
        int p = param(i, 0);
        if (p == 0) {
            attribute_ = text::kNormalWhite;
        } else if (p == 4) {
            attribute_ |= text::kUnderline;
        } else if (p == 5) {
            attribute_ |= text::kBlink;
        } else if (p == 7) {
            attribute_ |= text::kReverse;
        } else if (p == 8) {
            attribute_ &= uint8_t(~text::kSecret);
        } else if (p >= 30 && p <= 37) {
            attribute_ = uint8_t((attribute_ & 0x1F) | colour_code_of_sgr(p - 30) << 5);
        } else if (p >= 40 && p <= 47) {
            attribute_ =
                uint8_t((attribute_ & 0x1F) | text::kReverse | colour_code_of_sgr(p - 40) << 5);
        }
        // Anything else leaves the attribute as it is.
    }
}

void Console::set_private_mode(bool set) {
    const int n = std::max(1, std::min(param_count_, kMaxParams));
    for (int i = 0; i < n; ++i) {
        switch (param(i, -1)) {
            case 1: set_function_key_line(!set); break;
            case 5: cursor_visible_ = !set; break;
            default: break;
        }
    }
}

void Console::set_function_key_line(bool shown) {
    if (shown == fkey_line_) return;
    if (shown && cursor_row_ == text::kRows - 1) {
        // The cursor's row becomes the line's: the text moves up one row with it.
        scroll_up(text::kRows);
        --cursor_row_;
    }
    fkey_line_ = shown;
    // The bottom row changes hands either way: it starts blank.
    clear_cells((text::kRows - 1) * text::kColumns, text::kRows * text::kColumns);
}

// ---------------------------------------------------------------- the cursor

void Console::move_to(int column, int row) {
    cursor_column_ = std::clamp(column, 0, text::kColumns - 1);
    cursor_row_ = std::clamp(row, 0, text_rows() - 1);
    wrap_pending_ = false;
}

void Console::line_feed() {
    if (cursor_row_ < text_rows() - 1) {
        ++cursor_row_;
    } else {
        scroll_up(text_rows());
    }
}

void Console::wrap_to_next_row() {
    cursor_column_ = 0;
    wrap_pending_ = false;
    line_feed();
}

void Console::put_halfwidth(uint16_t code) {
    if (wrap_pending_) wrap_to_next_row();
    break_pair(cursor_column_, cursor_row_);
    set_cell(cursor_column_, cursor_row_, code);
    if (cursor_column_ == text::kColumns - 1) {
        wrap_pending_ = true;
    } else {
        ++cursor_column_;
    }
}

void Console::put_fullwidth(uint16_t left, uint16_t right) {
    // A full-width character never splits over two rows: from column 80 it goes to the next.
    if (wrap_pending_ || cursor_column_ == text::kColumns - 1) wrap_to_next_row();
    break_pair(cursor_column_, cursor_row_);
    break_pair(cursor_column_ + 1, cursor_row_);
    set_cell(cursor_column_, cursor_row_, left);
    set_cell(cursor_column_ + 1, cursor_row_, right);
    cursor_column_ += 2;
    if (cursor_column_ == text::kColumns) {
        cursor_column_ = text::kColumns - 1;
        wrap_pending_ = true;
    }
}

// ---------------------------------------------------------------- the cells

// A character's cells are written straight into the text screen's memory, which lies whole
// inside its segments (no offset wraps, no byte of the vector table), and its row marked as
// the memory's own word stores would mark it.
void Console::set_cell(int column, int row, uint16_t code) {
    uint8_t* mem = m_->memory().raw();
    const uint32_t off = code_offset(row * text::kColumns + column);
    put_word(mem + DisplayChanges::kTextCodes + off, code);
    put_word(mem + DisplayChanges::kTextAttrs + off, attribute_);
    m_->memory().mark_written(DisplayChanges::kTextCodes + off, 2);
    m_->memory().mark_written(DisplayChanges::kTextAttrs + off, 2);
    m_->memory().display_changes().mark_text_row(row);
}

// Overwriting one half of a full-width character blanks its other half, so that no half
// character is left on the screen.
void Console::break_pair(int column, int row) {
    uint8_t* codes = m_->memory().raw() + DisplayChanges::kTextCodes;
    const int line = row * text::kColumns;
    const uint16_t code = get_word(codes + code_offset(line + column));
    if (!text::is_fullwidth(code)) return;
    int partner = text::is_right_half(code) ? column - 1 : column + 1;
    if (partner < 0 || partner >= text::kColumns) return;
    uint16_t other = get_word(codes + code_offset(line + partner));
    if (text::is_fullwidth(other) && text::is_right_half(other) != text::is_right_half(code)) {
        put_word(codes + code_offset(line + partner), text::kBlankCode);
        m_->memory().mark_written(DisplayChanges::kTextCodes + code_offset(line + partner), 2);
        m_->memory().display_changes().mark_text_row(row);
    }
}

// Cleared cells are blank in normal white, whatever attribute is in force.
void Console::clear_cells(int from_cell, int to_cell) {
    from_cell = std::max(0, from_cell);
    to_cell = std::min(text::kColumns * text::kRows, to_cell);
    for (int cell = from_cell; cell < to_cell; ++cell) {
        m_->memory().write16(map::kTextCodeSeg, code_offset(cell), text::kBlankCode);
        m_->memory().write16(map::kTextAttrSeg, code_offset(cell), text::kNormalWhite);
    }
}

void Console::scroll_up(int rows) {
    Memory& mem = m_->memory();
    for (int cell = 0; cell < (rows - 1) * text::kColumns; ++cell) {
        uint16_t from = code_offset(cell + text::kColumns);
        mem.write16(map::kTextCodeSeg, code_offset(cell), mem.read16(map::kTextCodeSeg, from));
        mem.write16(map::kTextAttrSeg, code_offset(cell), mem.read16(map::kTextAttrSeg, from));
    }
    clear_cells((rows - 1) * text::kColumns, rows * text::kColumns);
}

}  // namespace pc98
