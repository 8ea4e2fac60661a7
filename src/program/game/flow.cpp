// The program's flow: start-up, the title screen with its key wait, game over and the
// farewell with which the program ends.
#include "game/game.h"

#include "dos/random_wait.h"
#include "gfx/lio_gate.h"
#include "gfx/view.h"
#include "machine/beeper.h"
#include "machine/keyboard.h"
#include "machine/services.h"
#include "machine/timer.h"
#include "text/console_control.h"

namespace prog {

GameState game{};

void main() {
    game_init();
    for (;;) {
        if (title_screen() != 1) game_exit();
        while (play_loop() == 0) {
        }
        game_over();
    }
}

void game_init() {
    if (lio_init() == -1) {
        // "この機械ではプレイできません。"
        svc::puts(
            "\x82\xb1\x82\xcc\x8b\x40\x8a\x42\x82\xc5\x82\xcd\x83\x76\x83\x8c\x83\x43"
            "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42");
        svc::exit(1);
    }
    rnd_init();
    gr_screen(0, 0, 0, 1);
    cls(3);
    txt_fkey_line(0);
    txt_cursor(0);
    game.hiscore = 100;
}

int16_t title_screen() {
    cls(3);
    int16_t result = 0;

    txt_locate(10, 0);
    txt_color(0, 7);
    // "VARNELT" Kotone-Hazelby & team ＭiＴaＢo- PRESENTS
    svc::puts(
        "\"VARNELT\" Kotone-Hazelby & team \x82\x6c"
        "i"
        "\x82\x73"
        "a"
        "\x82\x61"
        "o- PRESENTS");
    txt_locate(18, 1);
    txt_color(0, 2);
    // 星旋打！！！　ブロックくずしゲーム
    svc::puts(
        "\x90\xaf\x90\xf9\x91\xc5\x81\x49\x81\x49\x81\x49\x81\x40"
        "\x83\x75\x83\x8d\x83\x62\x83\x4e\x82\xad\x82\xb8\x82\xb5\x83\x51\x81\x5b\x83\x80");
    txt_locate(24, 15);
    txt_color(2, 7);
    // リターンキーを押して下さい
    svc::puts(
        "\x83\x8a\x83\x5e\x81\x5b\x83\x93\x83\x4c\x81\x5b\x82\xf0"
        "\x89\x9f\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2");

    // Only the key matrix counts, and only a key alone in its group: RETURN and ESC held
    // together end in ESC, which is tested last.
    while (result == 0) {
        kb_flush();
        if (kb_sense(3) == 16) result = 1;
        if (kb_sense(0) == 1) result = -1;
    }

    if (result == 1) setup_game();

    // Erase from the prompt's row to the end; credit and title stay during play.
    txt_locate(0, 15);
    svc::printf("\x1b[0J");
    return result;
}

void game_over() {
    tmr_stop();
    bz_note(0);
    bz_ctl(1);
    bz_ctl(1);
    bz_ctl(1);
    show_score();
    txt_locate(28, 10);
    txt_color(2, 2);
    // ＧＡＭＥ　ＯＶＥＲ
    svc::puts("\x82\x66\x82\x60\x82\x6c\x82\x64\x81\x40\x82\x6e\x82\x75\x82\x64\x82\x71");
    wait_sec(5);
}

void game_exit() {
    tmr_stop();
    bz_note(0);
    cls(3);
    txt_color(0, 7);
    // "ばいばいき〜ん！" newline "presented by."; the sixth character is the wave dash 81h 60h.
    svc::printf(
        "\x82\xce\x82\xa2\x82\xce\x82\xa2\x82\xab\x81\x60\x82\xf1\x81\x49\n"
        "presented by.");
    txt_color(2, 5);
    // team ＭiＴaＢo-
    svc::puts(
        "team \x82\x6c"
        "i"
        "\x82\x73"
        "a"
        "\x82\x61"
        "o-");
    txt_color(0, 7);
    txt_fkey_line(1);
    txt_cursor(1);
    svc::exit(0);
}

}  // namespace prog
