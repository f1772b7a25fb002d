/*
 * Works out colours and text effects from a cell's layer and attribute byte, without touching a
 * display. cellLook chooses the rule by layer and passes window and label text to textLook, which
 * reads its colour through colourOfAttribute; frames and titles take the low three attribute bits
 * as a PC colour directly.
 */
#include "engine/cell_look.h"

namespace kvr7 {
namespace {

using namespace pc_colour;

constexpr std::uint8_t kWindowBackground = kBlue;

// Attribute bits 5 to 7 (blue, red, green) as a PC colour.
std::uint8_t colourOfAttribute(std::uint8_t attr) {
  // The attribute orders its bits blue, red, green and a PC colour blue, green, red, so a plain
  // shift would swap two of them: 0xC0 gives kRed | kGreen, 6, yellow.
  return static_cast<std::uint8_t>(((attr & 0x20) ? kBlue : 0) | ((attr & 0x40) ? kRed : 0) |
                                   ((attr & 0x80) ? kGreen : 0));
}

CellLook textLook(std::uint8_t attr, bool colours) {
  CellLook look;
  const std::uint8_t colour = colourOfAttribute(attr);
  const bool reverse = (attr & 0x04) != 0;
  if (!colours) {
    look.reverse = reverse;
    look.underline = colour == kBlack || (reverse && colour == kRed);
    look.bold = reverse && colour == kYellow;
  } else if (reverse) {
    look.fg = kBlack;
    look.bg = colour == kBlack ? kWhite : colour;
  } else if (colour == kBlack) {
    look.fg = kBlack;
    look.bg = kCyan;
  } else {
    look.fg = colour;
    // Blue text would vanish on the windows' blue, so 0x20 gives bold blue on white.
    look.bg = colour == kWindowBackground ? kWhite : kWindowBackground;
    look.bold = true;
  }
  look.blink = (attr & 0x02) != 0;
  look.underline = look.underline || (attr & 0x08) != 0;
  return look;
}

}  // namespace

CellLook cellLook(const ScreenCell& cell, bool colours) {
  CellLook look;
  switch (cell.layer) {
    case CellLayer::Desktop:
      break;
    case CellLayer::Window:
    case CellLayer::Labels:
      if (cell.kind == CellKind::Blank) {
        look.bg = colours ? kWindowBackground : kBlack;
        return look;
      }
      return textLook(cell.attr, colours);
    case CellLayer::Frame:
      look.fg = static_cast<std::uint8_t>(cell.attr & 7);
      if (look.fg == kWindowBackground) look.fg = kWhite;
      look.bg = colours ? kWindowBackground : kBlack;
      look.bold = (cell.attr & 8) != 0 || cell.doubleLine;
      break;
    case CellLayer::Title:
      look.fg = kWhite;
      look.bg = colours ? static_cast<std::uint8_t>(cell.attr & 7) : kBlack;
      look.bold = colours;
      look.reverse = !colours;
      break;
  }
  return look;
}

}  // namespace kvr7
