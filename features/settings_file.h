// KVR7.SET: the selected device with its range and mode, the buffer settings and the file
// dialogs' drives and directories, kept between runs; and the F8 menu that loads or writes it.
#pragma once

#include <string>

#include "platform/dos/dos.h"
#include "screen/frame.h"

namespace kvr7 {

// What the file holds, in the frame's records.
struct SettingsRecords {
  SelectedDevice& device;
  BufferSettings& buffer;
  DialogDirectories& directories;
};

// Reads an open KVR7.SET.  True when its ":START" line was found (the values read up to the end
// of the file are taken, the rest keep their values), else false and nothing changes.
bool readSettings(DosFile& file, SettingsRecords records);
// Writes the seven lines; false when a write failed.
bool writeSettings(DosFile& file, const SelectedDevice& device, const BufferSettings& buffer,
                   const DialogDirectories& directories);
// The backup's name: the path with its file name cut before the first "." and ".BAK" added.
std::string settingsBackupName(const std::string& path);

// Finds KVR7.SET by the search rule and reads it; 1 when read, 0 (after saying so) when missing.
int loadSettings(Frame& frame);
// Asks, keeps the old file as the backup and writes the new one.  When the new file cannot be
// written, the user is told and the old file is put back.
void saveSettings(Frame& frame);
// The F8 menu: 1 when it loaded the file.
int statusMenu(Frame& frame);

}  // namespace kvr7
