// SPDX-License-Identifier: MIT
#pragma once

#include "inputs/input_image.h"

// One decoder per format, each given the open file at its start. Each
// admits the dimensions before anything large is allocated, and fails on
// data its library calls damaged unless the rules are lenient.
InputImage DecodePng(int fd, const InputRules& rules);
InputImage DecodeJpeg(int fd, const InputRules& rules);
InputImage DecodeTiff(int fd, const InputRules& rules);
InputImage DecodeWebp(int fd, const InputRules& rules);
