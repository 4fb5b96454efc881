#include "video/avi_writer.h"

#include "platform/atomic_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int RoundUpTo4(int side) { return (side + 3) & ~3; }

} // namespace

struct TVLDSVideoLogger::TEncoder
{
    ~TEncoder()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::unique_ptr<TNewFile> file;  // written under its temporary name until Stop stores it
    int width = 0;  // the picture's size inside the padded frame
    int height = 0;
    std::int64_t nextPts = 0;
    bool headerWritten = false;
};

TVLDSVideoLogger::TVLDSVideoLogger()
    : InputPin([this](const TVideoFrame& frame) { Write(frame.Image()); },
               [this](const TStreamOperation& operation) {
                   if (operation.Kind == TStreamOperationKind::Start)
                       Start(operation.Width, operation.Height, operation.Period);
                   else if (operation.Kind == TStreamOperationKind::Stop)
                       Stop();
               })
{
}

TVLDSVideoLogger::~TVLDSVideoLogger()
{
    InputPin.Disconnect();
    std::lock_guard guard(lock_);
    Abandon();
}

void TVLDSVideoLogger::Fail(const std::string& message)
{
    if (error_.empty())
        error_ = message;
    Abandon();
}

void TVLDSVideoLogger::Abandon()
{
    if (!encoder_)
        return;
    // The encoder closes its file before the temporary is removed.
    std::unique_ptr<TNewFile> file = std::move(encoder_->file);
    encoder_.reset();
}

bool TVLDSVideoLogger::Start(int width, int height, std::int64_t period)
{
    std::lock_guard guard(lock_);
    Abandon();
    error_.clear();
    frames_ = 0;
    movieWidth_ = movieHeight_ = 0;
    if (FileName.empty()) {
        Fail("No movie file name");
        return false;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        Fail("Invalid movie frame size " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    if (period <= 0) {
        Fail("Invalid movie frame duration " + std::to_string(period));
        return false;
    }

    auto encoder = std::make_unique<TEncoder>();
    encoder->file = std::make_unique<TNewFile>(FileName);
    const std::string& part = encoder->file->TempPath();
    encoder->width = width;
    encoder->height = height;
    const int paddedWidth = RoundUpTo4(width);
    const int paddedHeight = RoundUpTo4(height);

    // The frame period as a fraction of a second; AVI keeps 32-bit rate and scale, so the
    // fraction is reduced to fit them.
    AVRational timeBase{0, 1};
    av_reduce(&timeBase.num, &timeBase.den, period, 10'000'000, std::numeric_limits<int>::max());
    if (timeBase.num <= 0 || timeBase.den <= 0) {
        Fail("Invalid movie frame duration " + std::to_string(period));
        return false;
    }

    const AVCodec* codec = avcodec_find_encoder_by_name("msvideo1");
    if (!codec) {
        Fail("The Microsoft Video 1 encoder is not available");
        return false;
    }
    int rc = avformat_alloc_output_context2(&encoder->format, nullptr, "avi", part.c_str());
    if (rc < 0 || !encoder->format) {
        Fail("Unable to create movie: " + AvError(rc));
        return false;
    }
    encoder->stream = avformat_new_stream(encoder->format, nullptr);
    encoder->codec = avcodec_alloc_context3(codec);
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    if (!encoder->stream || !encoder->codec || !encoder->frame || !encoder->packet) {
        Fail("Out of memory for the movie");
        return false;
    }
    encoder->codec->width = paddedWidth;
    encoder->codec->height = paddedHeight;
    encoder->codec->pix_fmt = AV_PIX_FMT_RGB555LE;
    encoder->codec->time_base = timeBase;
    encoder->codec->framerate = av_inv_q(timeBase);
    if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(encoder->codec, codec, nullptr);
    if (rc < 0) {
        Fail("Unable to open the movie encoder: " + AvError(rc));
        return false;
    }
    rc = avcodec_parameters_from_context(encoder->stream->codecpar, encoder->codec);
    if (rc < 0) {
        Fail("Unable to set up the movie stream: " + AvError(rc));
        return false;
    }
    encoder->stream->time_base = timeBase;
    encoder->stream->avg_frame_rate = av_inv_q(timeBase);

    encoder->frame->format = AV_PIX_FMT_RGB555LE;
    encoder->frame->width = paddedWidth;
    encoder->frame->height = paddedHeight;
    rc = av_frame_get_buffer(encoder->frame, 0);
    if (rc < 0) {
        Fail("Out of memory for the movie: " + AvError(rc));
        return false;
    }

    rc = avio_open(&encoder->format->pb, part.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        Fail("Unable to create movie file " + FileName + ": " + AvError(rc));
        return false;
    }
    encoder_ = std::move(encoder);
    rc = avformat_write_header(encoder_->format, nullptr);
    if (rc < 0) {
        Fail("Unable to write the movie header: " + AvError(rc));
        return false;
    }
    encoder_->headerWritten = true;
    movieWidth_ = paddedWidth;
    movieHeight_ = paddedHeight;
    return true;
}

namespace {

// Hands the encoder's finished packets to the file; false with the error text on failure.
bool DrainPackets(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet,
                  std::string& error)
{
    for (;;) {
        const int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = "Unable to encode movie frame: " + AvError(rc);
            return false;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(format, packet);
        if (written < 0) {
            error = "Unable to write movie frame: " + AvError(written);
            return false;
        }
    }
}

} // namespace

bool TVLDSVideoLogger::Write(const TImage& image)
{
    std::lock_guard guard(lock_);
    if (!encoder_)
        return false;
    if (image.Empty()) {
        Fail("Empty movie frame");
        return false;
    }
    TEncoder& e = *encoder_;
    const AVPixelFormat source = image.Format() == TPixelFormat::Gray8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
    // A frame of the movie's size takes the exact unscaled conversion; the filtered path goes
    // through subsampled colour and shifts the colours of narrow pictures.
    const bool sameSize = image.Width() == e.width && image.Height() == e.height;
    e.scaler = sws_getCachedContext(e.scaler, image.Width(), image.Height(), source, e.width, e.height,
                                    AV_PIX_FMT_RGB555LE, sameSize ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!e.scaler) {
        Fail("Unable to convert movie frame");
        return false;
    }
    int rc = av_frame_make_writable(e.frame);
    if (rc < 0) {
        Fail("Unable to convert movie frame: " + AvError(rc));
        return false;
    }
    const std::uint8_t* sourceRows[1] = {image.Bits()};
    const int sourceStrides[1] = {static_cast<int>(image.Stride())};
    sws_scale(e.scaler, sourceRows, sourceStrides, 0, image.Height(), e.frame->data, e.frame->linesize);
    // The margin repeats the picture's last column and row: the codec draws blocks of 4 x 4 in at
    // most two colours, so a margin of another colour would bleed into the picture's edge.
    const auto row = [&](int y) { return e.frame->data[0] + static_cast<std::ptrdiff_t>(y) * e.frame->linesize[0]; };
    for (int y = 0; y < e.height; ++y)
        for (int x = e.width; x < e.frame->width; ++x)
            std::copy_n(row(y) + (e.width - 1) * 2, 2, row(y) + x * 2);
    for (int y = e.height; y < e.frame->height; ++y)
        std::copy_n(row(e.height - 1), static_cast<std::size_t>(e.frame->width) * 2, row(y));
    e.frame->pts = e.nextPts++;
    rc = avcodec_send_frame(e.codec, e.frame);
    if (rc < 0) {
        Fail("Unable to encode movie frame: " + AvError(rc));
        return false;
    }
    std::string error;
    if (!DrainPackets(e.codec, e.format, e.stream, e.packet, error)) {
        Fail(error);
        return false;
    }
    ++frames_;
    return true;
}

bool TVLDSVideoLogger::Stop()
{
    std::lock_guard guard(lock_);
    if (!encoder_)
        return false;
    TEncoder& e = *encoder_;
    std::string error;
    int rc = avcodec_send_frame(e.codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        Fail("Unable to finish the movie: " + AvError(rc));
        return false;
    }
    if (!DrainPackets(e.codec, e.format, e.stream, e.packet, error)) {
        Fail(error);
        return false;
    }
    rc = av_write_trailer(e.format);
    if (rc < 0) {
        Fail("Unable to finish the movie: " + AvError(rc));
        return false;
    }
    rc = avio_closep(&e.format->pb);
    if (rc < 0) {
        Fail("Unable to close the movie file: " + AvError(rc));
        return false;
    }
    if (frames_ == 0) {
        Fail("The movie has no frames");
        return false;
    }
    if (e.file->Store() != TStoreResult::Stored) {
        Fail("Unable to name the movie file " + e.file->Path() + ": " + std::system_category().message(e.file->Error()));
        return false;
    }
    encoder_.reset();
    return true;
}

bool TVLDSVideoLogger::Active() const
{
    std::lock_guard guard(lock_);
    return encoder_ != nullptr;
}

int TVLDSVideoLogger::FramesWritten() const
{
    std::lock_guard guard(lock_);
    return frames_;
}

int TVLDSVideoLogger::MovieWidth() const
{
    std::lock_guard guard(lock_);
    return movieWidth_;
}

int TVLDSVideoLogger::MovieHeight() const
{
    std::lock_guard guard(lock_);
    return movieHeight_;
}

std::string TVLDSVideoLogger::LastError() const
{
    std::lock_guard guard(lock_);
    return error_;
}
