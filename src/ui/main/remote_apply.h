// What the main window does with a control page the remote thread fetched.
#pragma once

class TCorvaForm;
struct TRemotePage;

// Applies the page: stored as "RemoteControl.ini", the configuration it names installed when its
// contents differ (backed up first, the local [Run] kept, the camera stopped and started again
// around the read), then the ten switches. False when nothing was applied: a mode is open or the
// page could not be stored. Raises on a configuration file that cannot be made writable again.
bool ApplyRemotePage(TCorvaForm& form, const TRemotePage& page);
