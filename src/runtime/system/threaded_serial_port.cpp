/*
 * Opens a serial device, claims it for this process and reports its traffic through callbacks.
 * Open looks the device up, locks it, sets it raw and only then stores the descriptor and starts a
 * notifier, which calls Readable when input arrives. Readable, Read and Write each close the port
 * when they find the device gone; from then on reads and writes return 0 until Open succeeds
 * again.
 */
#include "runtime/system/threaded_serial_port.h"

#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/utility.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Raw 9600 baud, 8 data bits, no parity, one stop bit, no flow control; reads never wait.
bool SetRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem lines, so a cable without carrier detect works too.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

TThreadedSerialPort::TThreadedSerialPort(TUtility* hub) : hub_(hub) {}

TThreadedSerialPort::~TThreadedSerialPort()
{
    Close();
}

bool TThreadedSerialPort::Open()
{
    if (fd_ >= 0)
        return true;
    if (PortNumber <= 0 || !hub_ || !hub_->Registry)
        return false;
    const std::string device = TSerialPortMap(hub_->Registry->Store).DeviceOf(PortNumber);
    if (device.empty())
        return false;
    struct stat info {};
    // The map may name any path, so anything but a character device is turned away before it is
    // opened.
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // O_NONBLOCK keeps the open from waiting for a carrier; O_CLOEXEC keeps started programs from
    // inheriting the descriptor and with it the flock.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock binds root as well, where TIOCEXCL does not.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 || !SetRaw(fd)) {
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    device_ = device;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Readable(); });
    return true;
}

void TThreadedSerialPort::Close()
{
    // The notifier is stopped first: once the descriptor is closed, the system may give its number
    // to another file.
    if (notifier_) {
        notifier_->setEnabled(false);
        if (dispatching_)
            retired_ = std::move(notifier_);
        notifier_.reset();
    }
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    device_.clear();
}

bool TThreadedSerialPort::HungUp(int& waiting) const
{
    waiting = 0;
    pollfd p{fd_, POLLIN, 0};
    // Waiting bytes come before a hang-up: with 12 waiting the poll is skipped and the result is
    // false, so they can still be read.
    return ::ioctl(fd_, FIONREAD, &waiting) != 0 ||
           (waiting <= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

void TThreadedSerialPort::Readable()
{
    dispatching_ = true;
    int waiting = 0;
    if (HungUp(waiting)) {
        Close();
    } else if (waiting > 0) {
        // The notifier fires again as long as input waits, so OnRx has to read it; without a
        // handler the input is dropped.
        if (OnRx)
            OnRx(this, waiting);
        else
            PurgeIn();
    } else {
        // Readable with nothing to read and no hang-up flag: a read tells which it is.
        char probe = 0;
        const ssize_t got = ::read(fd_, &probe, 1);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            Close();
    }
    dispatching_ = false;
    retired_.reset();
}

int TThreadedSerialPort::Write(const void* data, int length)
{
    if (fd_ < 0 || length <= 0)
        return 0;
    const ssize_t written = ::write(fd_, data, static_cast<size_t>(length));
    // Only EIO closes the port. A full output buffer (EAGAIN) gives 0 and leaves it open.
    if (written < 0) {
        if (errno == EIO)
            Close();
        return 0;
    }
    // Whole means accepted by the driver, not yet sent. If 6 of 10 bytes are taken, 6 is returned
    // and OnTxEmpty is not called.
    if (written == length && OnTxEmpty)
        OnTxEmpty(this);
    return static_cast<int>(written);
}

int TThreadedSerialPort::Read(void* data, int length)
{
    if (fd_ < 0 || length <= 0)
        return 0;
    // A terminal in raw mode reads 0 bytes both when none wait and after a hang-up: ask first.
    int waiting = 0;
    if (HungUp(waiting)) {
        Close();
        return 0;
    }
    if (waiting <= 0)
        return 0;
    const ssize_t got = ::read(fd_, data, static_cast<size_t>(length));
    if (got > 0)
        return static_cast<int>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    Close();  // end of file or EIO: the device went away
    return 0;
}

void TThreadedSerialPort::PurgeIn()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void TThreadedSerialPort::PurgeOut()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCOFLUSH);
}
