/*
 * Turns the command line into a level, a sound file and two timer intervals, then runs the alarm
 * from them. With a play time and no delay the constructor starts the sound itself; with a delay,
 * DelayTimerTimer does. Both go through StartPlayback, which fills saved_ before it changes the
 * mixer, and a filled saved_ tells the destructor that there are levels to put back. The play
 * timer, the Exit controls and a failed setup end in Terminate, which sets a flag and asks the
 * application to quit; the mixer is put back later, when the form is destroyed.
 */
#include "klaxon/ezeraz_avuv.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace {

// Blanks and control characters at both ends go.
std::string Trim(const std::string& text)
{
    // The unsigned char parameter keeps UTF-8 bytes above 127 from looking negative and being
    // trimmed. In a text of blanks, first lands at the end and last at the beginning, which the
    // comparison below turns into an empty string.
    auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return c > ' '; });
    auto last = std::find_if(text.rbegin(), text.rend(), [](unsigned char c) { return c > ' '; }).base();
    return first < last ? std::string(first, last) : std::string();
}

// A decimal number such as "50", "-5" or "12.5"; nothing for anything else.
std::optional<double> ParseNumber(std::string text)
{
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus goes first.
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "50%" is refused; isfinite refuses "inf" and "nan", which
    // from_chars reads as numbers.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Whole seconds as timer milliseconds: negative counts as 0, and a time too long for the timer
// is cut to the longest it can run. Nothing when the text is no whole number.
std::optional<int> ParseSeconds(const std::string& text)
{
    std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // An empty text and a lone sign end here too, so a "-t" without a value makes the command line
    // invalid.
    if (digits == text.size() ||
        !std::all_of(text.begin() + long(digits), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (text[0] == '-')
        return 0;
    constexpr long long kMaxSeconds = INT_MAX / 1000;
    // The loop stops once the cap of 2147483 seconds is passed, so a long row of digits cannot
    // overflow. The longest result, 2147483000 ms, still fits an int.
    long long seconds = 0;
    for (std::size_t i = digits; i < text.size() && seconds <= kMaxSeconds; ++i)
        seconds = seconds * 10 + (text[i] - '0');
    return static_cast<int>(std::min(seconds, kMaxSeconds) * 1000);
}

bool EndsWithWav(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".wav";
}

// How long a running copy may take to stop its sound when a later copy takes over.
constexpr std::chrono::milliseconds HandOverWait{5000};

// The program's icon: a red alarm light.
QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    // A new QPixmap has undefined content; without the fill, the corners around the circle could
    // show anything.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 0, 0), 2));
    painter.setBrush(QColor(220, 30, 30));
    painter.drawEllipse(3, 3, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(14, 8, 4, 11);
    painter.drawEllipse(14, 21, 4, 4);
    return QIcon(pixmap);
}

} // namespace

VEzerazAvuv::VEzerazAvuv(QWidget* owner, TKlaxonSetup setup)
    : QWidget(owner), setup_(std::move(setup)), handOver_(setup_.StateFolder)
{
    setWindowTitle("Quorvane Ruzado");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(234, 131);

    // Both timers must exist before ParseCommandLine runs, because ApplySwitch stores the "-t" and
    // "-d" times as their intervals. An interval of 0 means that no such time was set.
    PlayTimer = new QTimer(this);
    PlayTimer->setInterval(0);
    connect(PlayTimer, &QTimer::timeout, this, [this] { PlayTimerTimer(); });
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(0);
    connect(DelayTimer, &QTimer::timeout, this, [this] { DelayTimerTimer(); });

    // StartPlayback and the destructor use the mixer and the player without a null check, so both
    // are filled in before the first early return.
    if (!setup_.Mixer)
        setup_.Mixer = std::make_unique<TVolume>();
    if (!setup_.Player)
        setup_.Player = std::make_unique<TWavePlayer>();

    volumeLevel_ = 65535;
    playing_ = false;

    if (!ParseCommandLine()) {
        Terminate();
        return;
    }
    if (soundFile_.empty()) {
        bool failed = false;
        std::optional<std::string> found = FirstWavFile(setup_.ProgramFolder, failed);
        if (failed) {
            Terminate();
            return;
        }
        if (found)
            soundFile_ = setup_.ProgramFolder + *found;
    }
    if (soundFile_.empty()) {
        Terminate();
        return;
    }
    // "-t 10" alone starts the sound here and gives it 10000 ms; with "-d 5" added, the start is
    // left to DelayTimerTimer.
    if (DelayTimer->interval() == 0 && PlayTimer->interval() > 0) {
        if (!StartPlayback()) {
            Terminate();
            return;
        }
        playing_ = true;
        PlayTimer->start();
    }
    if (DelayTimer->interval() != 0)
        DelayTimer->start();
    CoolTrayIconStartup();
}

VEzerazAvuv::~VEzerazAvuv()
{
    // The sound stops before the levels drop back, so it never plays on at the restored level.
    setup_.Player->Stop();
    // saved_ is empty when this copy never got as far as forcing the mixer, for instance after an
    // invalid command line.
    if (saved_)
        handOver_.Release([this] { RestoreMixer(); });
}

TMixerLevels VEzerazAvuv::ReadMixer()
{
    return ReadMixerLevels(*setup_.Mixer);
}

void VEzerazAvuv::RestoreMixer()
{
    TVolume& mixer = *setup_.Mixer;
    // Needs a filled saved_. StartPlayback has unmuted both lines, so a mute found off needs no
    // write, and one that was not read is treated the same way.
    if (saved_->MasterMute.value_or(false))
        mixer.SetMasterMute(true);
    if (saved_->WaveMute.value_or(false))
        mixer.SetWaveMute(true);
    if (saved_->MasterVolume)
        mixer.SetMasterVolume(*saved_->MasterVolume);
    if (saved_->WaveVolume)
        mixer.SetWaveVolume(*saved_->WaveVolume);
}

bool VEzerazAvuv::ParseCommandLine()
{
    const auto& args = setup_.Arguments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = Trim(args[i]);
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        std::string value;
        // "-v50" and "-v 50" mean the same. Because a bare switch takes whatever follows, "-t -d
        // 5" gives "-t" the value "-d", which is no number, and the command line is refused.
        if (arg.size() == 2) {
            // A bare switch takes the next argument as its value, whatever the switch.
            if (i + 1 < args.size())
                value = Trim(args[++i]);
        } else {
            value = Trim(arg.substr(2));
        }
        if (!ApplySwitch(arg.substr(0, 2), value))
            return false;
    }
    return true;
}

bool VEzerazAvuv::ApplySwitch(const std::string& name, const std::string& value)
{
    if (name == "-v") {
        if (std::optional<double> percent = ParseNumber(value)) {
            // Clamping first keeps the result within 16 bits: 25 gives 16383.75, rounded to 16384,
            // and 150 counts as 100 and gives 65535. A value that is no number leaves the level as
            // it was.
            double p = std::clamp(*percent, 0.0, 100.0);
            volumeLevel_ = static_cast<std::uint16_t>(std::floor(p * 65535 * 0.01 + 0.5));
        }
    } else if (name == "-f") {
        // A bare file name in the program's folder; anything reaching elsewhere is ignored.
        if (!value.empty() && value.find('/') == std::string::npos) {
            // The ending is added here, so "-f horn" looks for "horn.wav". When that is missing or
            // a folder, soundFile_ stays as it was, and if it is still empty the constructor falls
            // back to FirstWavFile.
            std::string path = setup_.ProgramFolder + value + ".wav";
            std::error_code ec;
            if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec))
                soundFile_ = path;
        }
    } else if (name == "-t" || name == "-d") {
        std::optional<int> ms = ParseSeconds(value);
        if (!ms)
            return false;
        (name == "-t" ? PlayTimer : DelayTimer)->setInterval(*ms);
    }
    return true;
}

std::optional<std::string> VEzerazAvuv::FirstWavFile(const std::string& folder, bool& failed)
{
    std::vector<std::string> fileList;
    std::error_code ec;
    failed = folder.empty() || !std::filesystem::is_directory(folder, ec);
    if (failed)
        return std::nullopt;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // is_directory answers false on an error, so an entry whose kind cannot be read stays in
        // the list and is put to the test when StartPlayback opens it.
        std::error_code kindError;
        if (EndsWithWav(name) && !it->is_directory(kindError))
            fileList.push_back(name);
    }
    if (fileList.empty())
        return std::nullopt;
    // A directory is walked in no fixed order, so taking the smallest name makes the choice
    // repeatable. Names compare byte by byte: "Zulu.wav" comes before "alarm.wav".
    return *std::min_element(fileList.begin(), fileList.end());
}

bool VEzerazAvuv::StartPlayback()
{
    // The file is checked before the mixer is touched: a FIFO or a device named like a sound
    // file must neither hang the program nor leave the speakers forced up.
    const int fd = TWavePlayer::OpenSoundFile(soundFile_);
    if (fd < 0)
        return false;
    ::close(fd);
    // Must come before the mixer is changed, and once per form: a second reading would record the
    // forced levels as the ones to put back. Waiting for a running copy can hold this call up for
    // as long as HandOverWait.
    if (!saved_)
        saved_ = handOver_.TakeOver([this] { return ReadMixer(); }, HandOverWait);
    TVolume& mixer = *setup_.Mixer;
    mixer.SetMasterMute(false);
    mixer.SetWaveMute(false);
    mixer.SetMasterVolume(volumeLevel_);
    mixer.SetWaveVolume(volumeLevel_);
    // The constructor calls this method too, and an exception leaving a constructor skips the
    // destructor, so the mixer would stay forced. Answering false lets the destructor put it back.
    try {
        return setup_.Player->Play(soundFile_, true);
    } catch (...) {
        return false;
    }
}

void VEzerazAvuv::Terminate()
{
    terminating_ = true;
    if (setup_.Terminate)
        setup_.Terminate();
}

void VEzerazAvuv::CoolTrayIconStartup()
{
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayPopupMenu = new QMenu(this);
        Exit1 = TrayPopupMenu->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Exit");
        connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
        CoolTrayIcon = new QSystemTrayIcon(icon, this);
        CoolTrayIcon->setToolTip("Corva Ruzado");
        CoolTrayIcon->setContextMenu(TrayPopupMenu);
        CoolTrayIcon->show();
        return;
    }
    // No notification area: the small form stands in for the icon.
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Corva Ruzado", this);
    title->setAlignment(Qt::AlignCenter);
    auto* file = new QLabel(QString::fromStdString(std::filesystem::path(soundFile_).filename().string()), this);
    file->setAlignment(Qt::AlignCenter);
    ExitButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Exit", this);
    connect(ExitButton, &QPushButton::clicked, this, [this] { Exit1Click(); });
    layout->addWidget(title);
    layout->addWidget(file);
    layout->addWidget(ExitButton);
    // Centres the form: on a free area of 1920 by 1080 at the origin, (959, 539) less (116, 65)
    // gives (843, 474).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void VEzerazAvuv::Exit1Click()
{
    // Closing just hides the form, as main turns off quitting with the last window; Terminate is
    // what ends the program.
    close();
    Terminate();
}

void VEzerazAvuv::PlayTimerTimer()
{
    // QTimer repeats by default, so each handler stops its own timer first.
    PlayTimer->stop();
    if (playing_)
        setup_.Player->Stop();
    Terminate();
}

void VEzerazAvuv::DelayTimerTimer()
{
    DelayTimer->stop();
    playing_ = StartPlayback();
    // Started here so that the play time counts from the sound and not from the launch: "-d 5 -t
    // 10" ends after about 15 seconds. An interval of 0 would fire at once, so without a play time
    // the timer stays off.
    if (PlayTimer->interval() > 0)
        PlayTimer->start();
}
