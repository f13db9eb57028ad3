// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "plane_fills.h"

// The colour model the panes show; the numbers are those of the commands'
// order in the menu, 0 before any command.
enum class ColorMode : std::int32_t { None = 0, Rgb = 1, Hsv = 2, Cmy = 3 };

// The three panes that show channel planes, in the order a command fills them.
enum class PlanePane { TopRight, BottomLeft, BottomRight };
inline constexpr std::array<PlanePane, 3> kPlanePanes = {PlanePane::TopRight, PlanePane::BottomLeft, PlanePane::BottomRight};

// Which colours a plane's pixels can take, so that a file can hold them in
// the smallest form that gives them back: any colour; a grey (r = g = b); or
// one channel that varies over a fixed colour.
struct PlaneColours {
    enum class Kind { Any, Grey, OneChannel };
    Kind kind = Kind::Any;
    std::uint32_t fixed = 0;  // OneChannel: the other channels, 0xRRGGBB
    int shift = 0;            // OneChannel: where the varying byte sits: 16 red, 8 green, 0 blue
    // OneChannel: the varying byte is the image's own byte at `shift` (the
    // plane shows one of its channels), so planes alike in this hold the
    // same bytes whatever their fixed colours.
    bool imageByte = false;
};

struct ColorPlane {
    PlaneFill fill;
    const char* stem;       // the exporter's file: NAME.<stem>.png
    PlaneColours colours;
    const char* spoken;     // what a screen reader calls the pane showing it
};

// One colour model: everything the window, the exporter and their help take
// from it. Adding a model is a row here and its kernels.
struct ColorModel {
    ColorMode mode;
    const char* option;  // the exporter's --mode value
    const char* title;   // as the menu and the spoken descriptions write it
    std::array<ColorPlane, kPlanePanes.size()> planes;  // in the order of kPlanePanes
};

// Every model, in the menu's order.
std::span<const ColorModel> ColorModels();
// The model of `mode`; null for None or any number that is no model.
const ColorModel* FindColorModel(ColorMode mode);
// Which fill a pane runs in a colour mode; null for none.
PlaneFill PlaneFillFor(ColorMode mode, PlanePane pane);
