// What the alarm modules' sound tests share: a private sound server per suite that each test of
// it plays through, a player that counts its plays, and a mixer with known levels to compare
// against once the alarm has put it back.
#pragma once

#include "pulse_server.h"
#include "runtime/sound/wave_player.h"
#include "sound/fake_mixer_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// The fixture Base with a private PulseAudio daemon started once for the suite; a test is skipped
// when the daemon cannot run here. Base's own set-up runs after the daemon is in use.
template <class Base = ::testing::Test>
class WithPulseServer : public Base
{
protected:
    static void SetUpTestSuite() { pulse_ = new TPulseServer; }
    static void TearDownTestSuite()
    {
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override
    {
        if (!pulse_->Running())
            GTEST_SKIP() << pulse_->Reason();
        pulse_->UseInThisProcess();
        joined_ = true;
        Base::SetUp();
    }
    void TearDown() override
    {
        if (!joined_)
            return;
        Base::TearDown();
        pulse_->LeaveThisProcess();
    }

    static inline TPulseServer* pulse_ = nullptr;

private:
    bool joined_ = false;
};

// The real player, counting its plays.
class CountingPlayer : public TWavePlayer
{
public:
    bool Play(const std::string& fileName, bool loop) override
    {
        ++Plays;
        return TWavePlayer::Play(fileName, loop);
    }
    int Plays = 0;
};

// The levels the tests start from: the master muted at 20000, the PCM on at 30000.
inline void SetStartingMixer(TFakeMixer& mixer)
{
    mixer.Elements["Master"] = {20000, 0, 65535, false};
    mixer.Elements["PCM"] = {30000, 0, 65535, true};
}

inline void ExpectStartingMixer(TFakeMixer& mixer)
{
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 20000) << "the mixer as it was";
    EXPECT_EQ(*mixer.Elements["PCM"].Volume, 30000);
    EXPECT_FALSE(*mixer.Elements["Master"].Switch);
    EXPECT_TRUE(*mixer.Elements["PCM"].Switch);
}

} // namespace qvtest
