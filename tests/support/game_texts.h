// The game's own texts in Shift-JIS, as the tests expect them on the wire.
#pragma once

#include <string>

namespace testing_support {

// "この機械ではプレイできません。"
inline const std::string kCannotPlay =
    "\x82\xb1\x82\xcc\x8b\x40\x8a\x42\x82\xc5\x82\xcd\x83\x76\x83\x8c\x83\x43"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "VARNELT" Kotone-Hazelby & team ＭiＴaＢo- PRESENTS
inline const std::string kCredit =
    "\"VARNELT\" Kotone-Hazelby & team \x82\x6c"
    "i"
    "\x82\x73"
    "a"
    "\x82\x61"
    "o- PRESENTS";
// 星旋打！！！　ブロックくずしゲーム
inline const std::string kTitle =
    "\x90\xaf\x90\xf9\x91\xc5\x81\x49\x81\x49\x81\x49\x81\x40"
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x82\xad\x82\xb8\x82\xb5\x83\x51\x81\x5b\x83\x80";
// リターンキーを押して下さい
inline const std::string kPrompt =
    "\x83\x8a\x83\x5e\x81\x5b\x83\x93\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba"
    "\x82\xb3\x82\xa2";
// ＧＡＭＥ　ＯＶＥＲ
inline const std::string kGameOver =
    "\x82\x66\x82\x60\x82\x6c\x82\x64\x81\x40\x82\x6e\x82\x75\x82\x64\x82\x71";
// ばいばいき〜ん！ (the sixth character is the wave dash 81h 60h)
inline const std::string kFarewell =
    "\x82\xce\x82\xa2\x82\xce\x82\xa2\x82\xab\x81\x60\x82\xf1\x81\x49";
// team ＭiＴaＢo-
inline const std::string kTeam =
    "team \x82\x6c"
    "i"
    "\x82\x73"
    "a"
    "\x82\x61"
    "o-";

}  // namespace testing_support
