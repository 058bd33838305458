// The player's built-in resources, embedded at build time from the files
// beside this header (each made by the generator next to it). Every name is
// the file name with each byte other than a letter or digit turned into '_';
// the arrays carry one NUL past their length.
#pragma once
#include <cstddef>

// 440 x 384 RGBA PNG: logo, badges, window icon, menu icons, touch pads.
extern const unsigned char data_uiimage_png[];
extern const size_t data_uiimage_png_len;
// The UI font: one gzip member holding the QGF2 font.
extern const unsigned char data_uifont_qgf_gz[];
extern const size_t data_uifont_qgf_gz_len;
// Game-controller mappings: one gzip member of SDL mapping lines.
extern const unsigned char data_gamecontrollerdb_txt_gz[];
extern const size_t data_gamecontrollerdb_txt_gz_len;
// Ogg Vorbis: the volume-test chime and the default error sound.
extern const unsigned char data_sound_test_ogg[];
extern const size_t data_sound_test_ogg_len;
extern const unsigned char data_sound_error_ogg[];
extern const size_t data_sound_error_ogg_len;
