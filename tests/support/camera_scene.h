// A network camera on 127.0.0.1 that films a scene the caller directs: every request for its
// picture gets the scene's present view as a JPEG, 640x480 unless the room is of another size. The views are a textured gray room,
// empty or with a white object at a given place; the caller changes the view and counts the
// pictures served (a picture is never served faster than the program asks for it, so a number
// of pictures is at least that many frame intervals of time).
#pragma once

#include "loopback_http_server.h"
#include "video/image.h"
#include "video/image_files.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace qvtest {

class TCameraScene
{
public:
    static constexpr int Width = 640;
    static constexpr int Height = 480;
    static constexpr int ObjectSize = 160;
    static constexpr int ObjectTop = 160;
    static constexpr const char* Path = "/image.jpg";

    // The room the camera films: by default a gently textured gray, so that its JPEG is of a
    // real room's size rather than a flat picture's.
    static TImage TexturedRoom(int width = Width, int height = Height)
    {
        TImage room(width, height);
        std::uint8_t* bits = room.MutableBits();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = bits + (static_cast<std::size_t>(y) * width + x) * 3;
                pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(96 + ((x / 8 + y / 8) % 4) * 6);
            }
        return room;
    }

    // Like a camera's web server, it keeps a connection open for the next request; a closing
    // camera answers as HTTP/1.0 and closes the connection after each picture, as many do.
    explicit TCameraScene(TImage room = TexturedRoom(), bool keepAlive = true)
        : room_(std::move(room)), view_(Picture(-1))
    {
        if (keepAlive)
            server_.SetKeepAlive(true);
        else
            server_.SetHttp10();
    }

    // The room, with the object's left edge at x (none when x is negative).
    TImage View(int x) const
    {
        TImage image = room_;
        if (x < 0)
            return image;
        std::uint8_t* bits = image.MutableBits();
        const int width = image.Width();
        for (int y = ObjectTop; y < ObjectTop + ObjectSize; ++y)
            for (int col = x; col < std::min(x + ObjectSize, width); ++col) {
                std::uint8_t* pixel = bits + (static_cast<std::size_t>(y) * width + col) * 3;
                pixel[0] = pixel[1] = pixel[2] = 250;
            }
        return image;
    }

    std::string Picture(int x) const
    {
        const std::vector<std::uint8_t> bytes = EncodeJpeg(View(x));
        return std::string(bytes.begin(), bytes.end());
    }

    // Whether a decoded picture shows the object at x: its middle is near white.
    static bool ShowsObjectAt(const TImage& image, int x)
    {
        if (image.Width() < x + ObjectSize || image.Height() < ObjectTop + ObjectSize || image.Channels() != 3)
            return false;
        const std::size_t at =
            (static_cast<std::size_t>(ObjectTop + ObjectSize / 2) * image.Width() + x + ObjectSize / 2) * 3;
        return image.Bits()[at] > 200;
    }

    // From now on the camera shows the room with the object at x (none when negative).
    void Show(int x) { SetPicture(Picture(x)); }
    void SetPicture(std::string jpeg)
    {
        std::lock_guard lock(mutex_);
        view_ = std::move(jpeg);
    }

    long Served() const { return served_.load(); }
    std::string Url() const { return server_.Base() + Path; }

private:
    TReply Answer(const TSeenRequest& request)
    {
        if (request.Target.substr(0, request.Target.find('?')) != Path) {
            TReply missing;
            missing.Status = 404;
            missing.Reason = "Not Found";
            return missing;
        }
        TReply reply;
        {
            std::lock_guard lock(mutex_);
            reply.Body = view_;
        }
        reply.Headers.push_back("Content-Type: image/jpeg");
        ++served_;
        return reply;
    }

    const TImage room_;
    std::mutex mutex_;
    std::string view_;
    std::atomic<long> served_{0};
    TLoopbackServer server_{[this](const TSeenRequest& request) { return Answer(request); }};
};

// The settings of a user who watches this camera: motion anywhere in the picture, an alert at the
// first motion, no activation or cancel delay, ten frames a second and the alert's images
// archived with their movie (as the program's defaults have it), written as the configuration
// file the program starts with.
inline void WriteWatchingSettings(const std::string& file, const std::string& cameraUrl, int imagesBefore,
                                  int imagesAfter, int notificationDelay = 2)
{
    std::string grid = "[Motion Grid]\nGrid Rows=10\nGrid Cols=10\n";
    for (int row = 0; row < 10; ++row)
        grid += "Row" + std::to_string(row) + "=7,7,7,7,7,7,7,7,7,7\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << ("[General]\nStart At Startup=1\nMax Alerts=0\n"
                    "[Camera]\nEnable Camera=1\nDevice Name=Network Camera\nActivation Delay=0\n"
                    "Trigger Delay=0\nNotification Delay=" + std::to_string(notificationDelay) + "\n"
                    "Number of Motions=1\nNumber of Seconds=1\n"
                    "Number of Images Before=" + std::to_string(imagesBefore) + "\n"
                    "Number of Images After=" + std::to_string(imagesAfter) + "\n"
                    "Camera Frame Number=10\nCamera Frame Seconds=1\nIP Camera Index=0\n"
                    "[IP Camera]\nTitle 1=Hall\nAuto Url 1=0\nImage URL 1=" + cameraUrl + "\n"
                    "[Images]\nSave Images=1\nSave AVI Movie=1\n" + grid);
}

} // namespace qvtest
