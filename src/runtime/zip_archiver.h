// The hub's ZIP archiver. So far it carries its settings only; the archive helper uses it.
#pragma once

class TZipArchiver
{
public:
    // Files already in an archive are replaced only by newer ones.
    bool AddUpdate = true;
};
