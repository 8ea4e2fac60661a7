// DOS's date and time (int 21h, 2Ah-2Dh) over the machine's clock: civil time with no time
// zone. Setting them moves the clock; virtual time itself never jumps.
#include "pc98/dos.h"

#include "pc98/civil_time.h"
#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr int64_t kNsPerDay = kSecondsPerDay * kNsPerSecond;

}  // namespace

void Dos::get_date(Regs& r) {
    int64_t days = floor_div(m_->wall_ns(), kNsPerDay);
    CivilDate c = civil_from_days(days);
    r.cx = uint16_t(c.year);
    r.set_dh(uint8_t(c.month));
    r.set_dl(uint8_t(c.day));
    r.set_al(uint8_t(weekday_of_days(days)));
}

void Dos::set_date(Regs& r) {
    unsigned y = r.cx, mo = r.dh(), d = r.dl();
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) {
        r.set_al(0xFF);
        return;
    }
    // The time of day stays; only the day moves.
    int64_t days = floor_div(m_->wall_ns(), kNsPerDay);
    m_->move_clock((days_from_civil(y, mo, d) - days) * kNsPerDay);
    r.set_al(0x00);
}

void Dos::get_time(Regs& r) {
    int64_t w = m_->wall_ns();
    int64_t tod = w - floor_div(w, kNsPerDay) * kNsPerDay;
    int64_t s = tod / kNsPerSecond;
    r.set_ch(uint8_t(s / 3600));
    r.set_cl(uint8_t(s / 60 % 60));
    r.set_dh(uint8_t(s % 60));
    r.set_dl(uint8_t(tod % kNsPerSecond / 10'000'000));
}

void Dos::set_time(Regs& r) {
    unsigned h = r.ch(), mi = r.cl(), s = r.dh(), hs = r.dl();
    if (h > 23 || mi > 59 || s > 59 || hs > 99) {
        r.set_al(0xFF);
        return;
    }
    int64_t w = m_->wall_ns();
    int64_t tod = w - floor_div(w, kNsPerDay) * kNsPerDay;
    int64_t want = (int64_t(h * 3600 + mi * 60 + s)) * kNsPerSecond + int64_t(hs) * 10'000'000;
    m_->move_clock(want - tod);
    r.set_al(0x00);
}

}  // namespace pc98
