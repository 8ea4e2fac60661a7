// The bookkeeping of a program's stack whose body, while it is away, is the stack's bytes and
// one pointer to its saved registers (natively and on Windows; the page's fibers keep more).
// Included by each such stack's source inside namespace host, after its ProgramStack::Impl
// (with `body`, `base` and `size`) and its make_body(ProgramStack*), which this file uses.
#pragma once

uint8_t* ProgramStack::base() const { return impl_->base; }
size_t ProgramStack::size() const { return impl_->size; }
const uint8_t* ProgramStack::saved_stack_pointer() const {
    return static_cast<const uint8_t*>(impl_->body);
}
bool ProgramStack::copies_its_frames() { return true; }

void ProgramStack::resume_at(const uint8_t* sp) {
    impl_->body = const_cast<uint8_t*>(sp);
    started_ = true;
    finished_ = false;
}

void ProgramStack::restart() {
    impl_->body = make_body(this);
    started_ = finished_ = false;
}

std::vector<uint8_t> ProgramStack::away_state() const { return {}; }
bool ProgramStack::away_state_fits(const std::vector<uint8_t>& bytes) const {
    return bytes.empty();
}
void ProgramStack::set_away_state(const std::vector<uint8_t>& bytes) {
    if (!away_state_fits(bytes)) throw std::invalid_argument("not the record of this program");
}
