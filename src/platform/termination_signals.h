// SIGTERM, SIGINT and SIGHUP ask the program to end the orderly way, whenever they come: the
// handler only notes the request and writes a byte to a pipe, and the program acts on it at its
// next safe point (a wait of start-up, or the event loop watching the pipe once it runs).
#pragma once

// Installs the handlers and unblocks the three signals (a parent may have blocked them for us:
// one that came before this call is then handled now). The first thing main does; once only.
void InstallTerminationSignals();
// Whether one of the signals has come since the start.
bool TerminationRequested();
// The pipe's reading end, readable once a signal has come (-1 before the handlers are installed).
int TerminationSignalFd();
// Empties the pipe, so that its watcher is woken again only by a later signal.
void DrainTerminationSignals();
