// One serial port, opened by its COM number through the COM map (serial_port_map.h), raw 9600 8N1
// without flow control. Received bytes are announced on the main thread by a socket notifier
// (OnRx with the number waiting); a write taken whole is followed by OnTxEmpty. A hang-up (the
// device unplugged, the other end of a pseudo-terminal closed) closes the port, so that a dead
// device never keeps the notifier firing; Open tries again later.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class TUtility;

class TThreadedSerialPort
{
public:
    explicit TThreadedSerialPort(TUtility* hub);
    ~TThreadedSerialPort();
    TThreadedSerialPort(const TThreadedSerialPort&) = delete;
    TThreadedSerialPort& operator=(const TThreadedSerialPort&) = delete;

    int PortNumber = 0;  // COM number; 0: no port, it never opens
    int ReadTimeout = 1000;  // milliseconds an exchange may wait for an answer
    int WriteTimeout = 1000;
    int ReadBufSize = 1024;
    int WriteBufSize = 1024;
    std::function<void(TThreadedSerialPort* sender, int count)> OnRx;
    std::function<void(TThreadedSerialPort* sender)> OnTxEmpty;

    // Opens the device mapped to PortNumber when the port is closed: exclusively (TIOCEXCL and
    // flock, so a second copy set to the same board is refused, root included). True when open.
    bool Open();
    void Close();
    bool Enabled() const { return fd_ >= 0; }
    // The device node the port has open, "" when closed.
    const std::string& Device() const { return device_; }

    // Bytes written (a short count when the device takes less); OnTxEmpty follows a whole write.
    int Write(const void* data, int length);
    // Bytes read, at most length; 0 when none wait. A hang-up closes the port.
    int Read(void* data, int length);
    // Drops what waits to be read, or what waits to be sent.
    void PurgeIn();
    void PurgeOut();

private:
    void Readable();
    // Whether the device went away; waiting gets the number of bytes ready to be read.
    bool HungUp(int& waiting) const;

    TUtility* hub_;
    int fd_ = -1;
    std::string device_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool dispatching_ = false;  // inside the notifier's signal: it must outlive the call
    std::unique_ptr<QSocketNotifier> retired_;
};
