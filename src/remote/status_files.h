// The files a copy publishes for the web server beside its status answer: the copy of its log and
// its live image. The web server may read them at any moment, so each is written under a
// temporary name in the same folder and renamed into place: a reader sees the old file or the
// new one, never half of one.
#pragma once

#include "video/image.h"

#include <string>

namespace status_files {

// Copies source to target (its folder created when missing) unless target already has the
// source's size and modification time; the copy takes the source's modification time, so an
// unchanged log is not copied again. True when target now mirrors source (copied or not).
bool MirrorFile(const std::string& source, const std::string& target);

// Puts a copy of source at target through a temporary name; false when nothing was put.
bool PlaceCopy(const std::string& source, const std::string& target);

// Moves the finished file written into target's folder onto target; false (and written removed)
// when the rename fails.
bool PlaceWritten(const std::string& written, const std::string& target);

// Writes the image as a JPEG at target through a temporary name; false when nothing was put.
bool PlaceJpeg(const TImage& image, const std::string& target);

// The image with "Camera Stopped" drawn across its middle, red over a black shadow, for the live
// image of a copy that is not running. An empty image stays empty.
TImage MarkCameraStopped(const TImage& image);

} // namespace status_files
