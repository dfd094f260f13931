// setupmedia: writes the pictures of the installation-medium fixture and of
// the installer's own and language-library resources. Every picture is a flat
// colour with a mark in its top-left corner, so a person looking at a
// snapshot can tell which one is drawn and whether it is upright.
//
//   setupmedia MEDIUM_DIR RESOURCE_DIR
//
// MEDIUM_DIR receives the files the installer reads from the medium
// (Bin\img\..., Bin\Splash.bmp, Bin\Device*.bmp); RESOURCE_DIR the pictures,
// icon and cursor compiled into the program and the language libraries.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgb {
  uint8_t r, g, b;
};

void Put16(std::string &s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

void Write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

void InfoHeader(std::string &s, int w, int h, int bits, uint32_t colours) {
  Put32(s, 40);
  Put32(s, uint32_t(w));
  Put32(s, uint32_t(h));
  Put16(s, 1);
  Put16(s, uint32_t(bits));
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, colours);
  Put32(s, 0);
}

// An 8-bit BMP file: index 0 the fill, index 1 the mark (a square in the
// top-left corner, by default of a quarter of the smaller side, at least 1).
void FlatBmp(const fs::path &path, int w, int h, Rgb fill, Rgb mark, int markSide = 0) {
  int stride = (w + 3) & ~3;
  std::string dib;
  InfoHeader(dib, w, h, 8, 2);
  for (Rgb c : {fill, mark}) {
    dib += char(c.b);
    dib += char(c.g);
    dib += char(c.r);
    dib += char(0);
  }
  int side = markSide > 0 ? markSide : std::max(1, std::min(w, h) / 4);
  for (int row = h - 1; row >= 0; --row) { // bottom-up
    std::string line(size_t(stride), '\0');
    for (int x = 0; x < w; ++x)
      if (row < side && x < side) line[size_t(x)] = 1;
    dib += line;
  }
  std::string file = "BM";
  Put32(file, uint32_t(14 + dib.size()));
  Put32(file, 0);
  Put32(file, 14 + 40 + 8);
  Write(path, file + dib);
}

// An 8 x 8 monochrome BMP whose rows are given top to bottom, leftmost pixel
// in the highest bit, 1 for black. Stored with index 0 black and index 1
// white (the bits inverted), so that a pattern made from it shows black
// where the text colour of a default device context would be.
void MaskBmp(const fs::path &path, const uint8_t rows[8]) {
  std::string dib;
  InfoHeader(dib, 8, 8, 1, 2);
  Put32(dib, 0x00000000);
  Put32(dib, 0x00FFFFFF);
  for (int row = 7; row >= 0; --row) {
    dib += char(uint8_t(~rows[row]));
    dib += std::string(3, '\0');
  }
  std::string file = "BM";
  Put32(file, uint32_t(14 + dib.size()));
  Put32(file, 0);
  Put32(file, 14 + 40 + 8);
  Write(path, file + dib);
}

// A 32 x 32 icon or cursor image: a 32-bit picture of the fill colour with
// the mark, and an all-opaque mask.
std::string IconImage(Rgb fill, Rgb mark) {
  std::string img;
  InfoHeader(img, 32, 64, 32, 0);
  for (int row = 31; row >= 0; --row)
    for (int x = 0; x < 32; ++x) {
      Rgb c = row < 8 && x < 8 ? mark : fill;
      img += char(c.b);
      img += char(c.g);
      img += char(c.r);
      img += char(0xFF);
    }
  img += std::string(32 * 4, '\0');
  return img;
}

// An icon (type 1) or cursor (type 2, with its hot spot) file of one image.
void IconFile(const fs::path &path, int type, Rgb fill, Rgb mark, int hotX = 0, int hotY = 0) {
  std::string img = IconImage(fill, mark);
  std::string file;
  Put16(file, 0);
  Put16(file, uint32_t(type));
  Put16(file, 1);
  file += char(32);
  file += char(32);
  file += char(0);
  file += char(0);
  Put16(file, type == 2 ? uint32_t(hotX) : 1);
  Put16(file, type == 2 ? uint32_t(hotY) : 32);
  Put32(file, uint32_t(img.size()));
  Put32(file, 6 + 16);
  Write(path, file + img);
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: setupmedia MEDIUM_DIR RESOURCE_DIR\n";
    return 2;
  }
  try {
    fs::path medium = argv[1], res = argv[2];
    fs::path img = medium / "Bin" / "img";
    // Page backgrounds, one colour each; their mark is small and black, so
    // that it covers none of the white page titles.
    constexpr int kPageMark = 12;
    FlatBmp(img / "BK_Language.bmp", 800, 600, {0, 90, 160}, kBlack, kPageMark);
    FlatBmp(img / "BK_Licence.bmp", 800, 600, {0, 110, 90}, kBlack, kPageMark);
    FlatBmp(img / "BK_Model.bmp", 800, 600, {90, 60, 140}, kBlack, kPageMark);
    FlatBmp(img / "BK_PD_Help.bmp", 800, 600, {140, 90, 0}, kBlack, kPageMark);
    FlatBmp(img / "BK_Menu.bmp", 800, 600, {30, 30, 110}, kBlack, kPageMark);
    FlatBmp(img / "Panel.bmp", 400, 270, {200, 200, 200}, kBlack);
    // Buttons: 32 x 32, the chosen picture a lighter shade of the normal one;
    // the menu list's secondary pictures 15 x 15.
    struct Button {
      const char *name;
      Rgb normal, chosen;
      int side;
    } buttons[] = {{"Btn_Exit", {200, 0, 0}, {255, 120, 120}, 32},
                   {"Btn_Next", {0, 160, 0}, {120, 255, 120}, 32},
                   {"Btn_ColorExit", {180, 40, 40}, {240, 140, 140}, 32},
                   {"Btn_ColorNext", {40, 140, 40}, {140, 240, 140}, 32},
                   {"Btn_ColorBack", {40, 40, 180}, {140, 140, 240}, 32},
                   {"Btn_PageLink", {220, 180, 0}, {255, 230, 120}, 32},
                   {"Btn_AskQel", {0, 160, 160}, {120, 240, 240}, 32},
                   {"Btn_WebLink", {160, 0, 160}, {240, 120, 240}, 32},
                   {"Btn_Tab", {250, 130, 0}, {255, 200, 120}, 32},
                   {"Btn_JVX", {100, 100, 100}, {180, 180, 180}, 15}};
    for (const Button &b : buttons) {
      FlatBmp(img / (std::string(b.name) + ".bmp"), b.side, b.side, b.normal, kBlack);
      FlatBmp(img / (std::string(b.name) + "_Selected.bmp"), b.side, b.side, b.chosen, kBlack);
    }
    FlatBmp(medium / "Bin" / "Splash.bmp", 300, 200, {250, 250, 210}, {0, 0, 128});
    // Model pictures: the generic one and those of models 1 and 3.
    FlatBmp(medium / "Bin" / "Device.bmp", 280, 280, {160, 160, 160}, kBlack);
    FlatBmp(medium / "Bin" / "Device1.bmp", 280, 280, {230, 230, 250}, {0, 0, 200});
    FlatBmp(medium / "Bin" / "Device3.bmp", 280, 280, {250, 230, 230}, {200, 0, 0});

    // The program's own resources: icon, hand cursor, the guide's button
    // pictures (1-8), dissolve masks (9-16) and guide background (17).
    IconFile(res / "setup.ico", 1, {0, 90, 160}, kWhite);
    IconFile(res / "hand.cur", 2, kWhite, kBlack, 10, 2);
    FlatBmp(res / "guide_next.bmp", 24, 24, {0, 160, 0}, kBlack);
    FlatBmp(res / "guide_next_pushed.bmp", 24, 24, {120, 255, 120}, kBlack);
    FlatBmp(res / "guide_next_disabled.bmp", 24, 24, {160, 160, 160}, kWhite);
    FlatBmp(res / "guide_close.bmp", 24, 24, {200, 0, 0}, kBlack);
    FlatBmp(res / "guide_close_pushed.bmp", 24, 24, {255, 120, 120}, kBlack);
    FlatBmp(res / "guide_back.bmp", 24, 24, {40, 40, 180}, kBlack);
    FlatBmp(res / "guide_back_pushed.bmp", 24, 24, {140, 140, 240}, kBlack);
    FlatBmp(res / "guide_back_disabled.bmp", 24, 24, {160, 160, 160}, kWhite);
    FlatBmp(res / "guide_background.bmp", 640, 480, {235, 240, 250}, {0, 90, 160});
    static const uint8_t masks[8][8] = {{0x04, 0x20, 0x02, 0x80, 0x10, 0x01, 0x40, 0x08},
                                        {0x44, 0x21, 0x0A, 0xA0, 0x14, 0x21, 0x42, 0x28},
                                        {0x54, 0xA1, 0x4A, 0xA1, 0x54, 0x29, 0x52, 0x29},
                                        {0x55, 0xA5, 0x5A, 0xA5, 0x56, 0xA9, 0x56, 0xA9},
                                        {0x57, 0xB5, 0xDA, 0xAD, 0x76, 0xAD, 0x5E, 0xE9},
                                        {0x5F, 0xB7, 0xFA, 0xBD, 0xF6, 0xBD, 0x7E, 0xED},
                                        {0x7F, 0xBF, 0xFE, 0xBF, 0xF7, 0xFD, 0x7F, 0xEF},
                                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (int i = 0; i < 8; ++i) MaskBmp(res / ("mask" + std::to_string(9 + i) + ".bmp"), masks[i]);

    // Language libraries: the guide's pictures and the English fallback 6900.
    FlatBmp(res / "guide_enu_1.bmp", 200, 150, {255, 200, 0}, kBlack);
    FlatBmp(res / "guide_enu_2.bmp", 200, 150, {0, 200, 255}, kBlack);
    FlatBmp(res / "guide_enu_3.bmp", 200, 150, {200, 0, 255}, kBlack);
    FlatBmp(res / "guide_deu_1.bmp", 200, 150, {255, 160, 0}, kBlack);
    FlatBmp(res / "fallback_6900.bmp", 200, 150, {128, 128, 0}, kWhite);
  } catch (const std::exception &e) {
    std::cerr << "setupmedia: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
