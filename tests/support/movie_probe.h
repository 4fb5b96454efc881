// Reads a movie back through libavformat and libavcodec, decoding every frame, and through the
// ffprobe program, as a player would.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtest {

struct MovieFacts
{
    std::string error;  // "" when the file opened and every frame decoded
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;  // frames decoded
    std::int64_t frameDuration = 0;  // in units of 100 ns, from the stream's time base
    // The first frame's pixel at (x, y) as 8-bit red, green, blue, for the points asked for.
    std::vector<std::vector<int>> pixels;
};

// points: (x, y) pairs of the first frame to report in MovieFacts::pixels.
inline MovieFacts ProbeMovie(const std::string& path, const std::vector<std::pair<int, int>>& points = {})
{
    MovieFacts facts;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto finish = [&](const std::string& error) {
        facts.error = error;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return facts;
    };
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return finish("cannot open " + path);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return finish("no stream info");
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return finish("no video stream");
    const AVStream* stream = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return finish("no decoder");
    facts.codec = decoder->name;
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    facts.frameDuration = av_rescale_q(1, stream->time_base, AVRational{1, 10'000'000});
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return finish("decoder does not open");
    const auto receive = [&]() -> std::string {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return "";
            if (rc < 0)
                return "decoding failed";
            if (facts.frames == 0 && frame->format == AV_PIX_FMT_RGB555LE) {
                for (const auto& [x, y] : points) {
                    const std::uint8_t* at = frame->data[0] + y * frame->linesize[0] + x * 2;
                    const int value = at[0] | (at[1] << 8);
                    facts.pixels.push_back({((value >> 10) & 31) << 3, ((value >> 5) & 31) << 3, (value & 31) << 3});
                }
            }
            ++facts.frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) < 0) {
            av_packet_unref(packet);
            return finish("packet refused");
        }
        av_packet_unref(packet);
        if (std::string error = receive(); !error.empty())
            return finish(error);
    }
    avcodec_send_packet(codec, nullptr);
    return finish(receive());
}

// What ffprobe says when it counts the frames: its error output (empty when it has nothing to
// complain about) and the number it counted.
struct ProbeReport
{
    std::string errors;
    std::string frames;
};

inline ProbeReport RunFfprobe(const std::string& path)
{
    ProbeReport report;
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        report.errors = "ffprobe does not start";
        return report;
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // The last line is the count; anything before it is a complaint.
    const std::size_t lastLine = output.find_last_of('\n');
    report.frames = lastLine == std::string::npos ? output : output.substr(lastLine + 1);
    report.errors = lastLine == std::string::npos ? "" : output.substr(0, lastLine);
    if (status != 0)
        report.errors += " (ffprobe exit status " + std::to_string(status) + ")";
    return report;
}

} // namespace qvtest
