// A stored picture read as what its bytes say it is.
#pragma once

#include "video/image.h"

#include <string>

// A stored picture read as what its bytes say it is, JPEG or BMP, whatever its name: a JPEG set
// may hold the placeholder of a BMP one and the other way round. Only a regular file is opened (a
// FIFO under a picture's name would hold the caller for ever); anything that does not read as a
// picture is refused with an Exception naming the file.
TImage ReadPictureFile(const std::string& path);
// The same for a picture shown at width x height: a JPEG is decoded scaled down to the least size
// that covers it (DecodeJpegToCover), a BMP whole.
TImage ReadPictureFile(const std::string& path, int width, int height);
