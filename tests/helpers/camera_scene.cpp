// A network camera on 127.0.0.1 filming a room through which an object keeps moving, for watching
// the real program's display: writes the watching settings (every frame shown) to the file given
// and serves until it is killed.
// Usage: qvhelper_camera_scene <configuration file>
#include "../support/camera_scene.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    qvtest::TCameraScene scene;
    qvtest::WriteWatchingSettings(argv[1], scene.Url(), 5, 5);
    // Every camera frame on the display, not only those with motion.
    std::ofstream(argv[1], std::ios::app) << "[Camera]\nLive Video=1\n";
    std::printf("%s\n", scene.Url().c_str());
    std::fflush(stdout);
    const int width = qvtest::TCameraScene::Width - qvtest::TCameraScene::ObjectSize;
    for (int step = 0;; ++step) {
        const int x = (step * 20) % (2 * width);
        scene.Show(x < width ? x : 2 * width - x);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}
