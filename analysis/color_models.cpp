// SPDX-License-Identifier: MIT
#include "color_models.h"

namespace {

// Leaves imageByte false: the varying byte is computed, as for saturation, and is not one of the
// image's own.
constexpr PlaneColours OneChannel(std::uint32_t fixed, int shift) { return {PlaneColours::Kind::OneChannel, fixed, shift}; }
// A plane that shows one of the image's channels over a fixed colour.
constexpr PlaneColours Channel(std::uint32_t fixed, int shift) { return {PlaneColours::Kind::OneChannel, fixed, shift, true}; }
constexpr PlaneColours kGrey{PlaneColours::Kind::Grey, 0, 0};
constexpr PlaneColours kAnyColour{};

// The planes of a row stand in PlanePane order, because PlaneFillFor indexes them by the pane's
// value: Cmy with BottomLeft is planes[1], FillMagentaPlane.
constexpr ColorModel kModels[] = {
    {ColorMode::Rgb, "rgb", "RGB",
     {{{FillRedPlane, "red", Channel(0x000000, 16), "赤"},
       {FillGreenPlane, "green", Channel(0x000000, 8), "緑"},
       {FillBluePlane, "blue", Channel(0x000000, 0), "青"}}}},
    {ColorMode::Hsv, "hsv", "HSV",
     {{{FillHuePlane, "hue", kAnyColour, "色相"},
       {FillSaturationPlane, "saturation", OneChannel(0x000000, 16), "彩度"},
       {FillValuePlane, "value", kGrey, "明度"}}}},
    {ColorMode::Cmy, "cmy", "CMY",
     {{{FillCyanPlane, "cyan", Channel(0x00ffff, 16), "シアン"},
       {FillMagentaPlane, "magenta", Channel(0xff00ff, 8), "マゼンタ"},
       {FillYellowPlane, "yellow", Channel(0xffff00, 0), "イエロー"}}}},
};

}  // namespace

std::span<const ColorModel> ColorModels() { return kModels; }

const ColorModel* FindColorModel(ColorMode mode) {
    // Searches by mode, so the row order is free to follow the menu; None matches no row and ends
    // in null.
    for (const ColorModel& model : kModels) {
        if (model.mode == mode) return &model;
    }
    return nullptr;
}

PlaneFill PlaneFillFor(ColorMode mode, PlanePane pane) {
    const ColorModel* model = FindColorModel(mode);
    // The pane must be one of kPlanePanes, since its value is the index.
    return model ? model->planes[static_cast<std::size_t>(pane)].fill : nullptr;
}
