// Plays one sound file in the background, once or in a loop, until stopped. The file is decoded
// by libsndfile as it plays (never loaded whole) and written by a worker thread to an ALSA PCM;
// "default" reaches bare ALSA, PulseAudio and PipeWire alike. Play and Stop belong to one
// thread (the owner's).
#pragma once

#include <atomic>
#include <string>
#include <thread>

class TWavePlayer
{
public:
    explicit TWavePlayer(std::string device = "default");
    virtual ~TWavePlayer();
    TWavePlayer(const TWavePlayer&) = delete;
    TWavePlayer& operator=(const TWavePlayer&) = delete;

    // Stops what plays, then starts the file and returns at once. False when the file is no
    // regular file, cannot be decoded or the device cannot be opened; nothing plays then.
    virtual bool Play(const std::string& fileName, bool loop);
    // Stops at once, dropping what the device still holds. Harmless when nothing plays.
    virtual void Stop();
    // True from a successful Play until Stop, the end of a single play or a device failure.
    virtual bool Playing() const { return playing_; }

    // A descriptor of the file when it is a regular file that can be read, or -1. Never blocks,
    // whatever the name points at (a FIFO, a device).
    static int OpenSoundFile(const std::string& fileName);

private:
    void Run(void* file, int fd, void* pcm, int channels, bool loop);

    std::string device_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
};
