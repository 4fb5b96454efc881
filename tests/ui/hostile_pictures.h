// Pictures for the help viewer's hostile pages: small JPEGs, and JPEGs and GIFs whose headers
// declare far more pixels than their few bytes hold.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <string>

namespace helptest {

inline std::string JpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// A JPEG whose frame header declares width x height over a few hundred bytes of data.
inline std::string JpegDeclaring(int width, int height, size_t total)
{
    std::string bytes = JpegBytes(8, 8);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (static_cast<unsigned char>(bytes[i + 1]) & 0xF0) == 0xC0 &&
            bytes[i + 1] != '\xC4' && bytes[i + 1] != '\xC8' && bytes[i + 1] != '\xCC') {
            bytes[i + 5] = static_cast<char>(height >> 8);
            bytes[i + 6] = static_cast<char>(height & 0xFF);
            bytes[i + 7] = static_cast<char>(width >> 8);
            bytes[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    bytes.resize(total, '\0');
    bytes[total - 2] = '\xFF';
    bytes[total - 1] = '\xD9';
    return bytes;
}

inline std::string GifDeclaring(int width, int height)
{
    std::string gif = "GIF89a";
    auto word = [&](int v) {
        gif += static_cast<char>(v & 0xFF);
        gif += static_cast<char>(v >> 8);
    };
    word(width);
    word(height);
    gif += std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
    gif += ',';
    word(0);
    word(0);
    word(width);
    word(height);
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

}  // namespace helptest
