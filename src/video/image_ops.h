// Geometric operations on images: bilinear scaling and quarter-turn rotations. Both keep the
// pixel format and return a new image; the source is never changed.
#pragma once

#include "video/image.h"

// The image stretched over width x height pixels with bilinear interpolation (pixel centres are
// mapped onto each other, so shrinking by two averages 2 x 2 blocks).
TImage ScaleBilinear(const TImage& image, int width, int height);

// The image turned clockwise by a multiple of 90 degrees (negative angles turn anticlockwise);
// any other angle raises an Exception.
TImage Rotate(const TImage& image, int degrees);

// The processor kernels of the colour turns, narrowest first. The widest the processor has is
// used; a test limits it to run its pixel checks on each kernel the processor can run.
enum class TTurnKernel { Plain, Ssse3, Avx2, Avx512 };
void LimitTurnKernel(TTurnKernel widest);
bool TurnKernelRuns(TTurnKernel kernel);
