#pragma once

#include <QDateTime>
#include <QFileInfoList>
#include <QString>

// Where recordings go, what they are called, and the file operations of the recordings list.
// Qt Core only, so that all of it can be tested without a window or a sound server.
namespace pavona::record {

enum class FileFormat { Flac, Wav };

[[nodiscard]] const char* extensionOf(FileFormat format);  // "flac" or "wav"

// The user's Music folder as xdg-user-dirs names it: $XDG_MUSIC_DIR when it is an absolute path,
// else the XDG_MUSIC_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset), else
// ~/Music. home is the user's home folder.
[[nodiscard]] QString musicFolder(const QString& home);

// The Music folder with "Pavona" under it.
[[nodiscard]] QString recordingsFolder(const QString& home);

// The file name of a recording begun at `start`, e.g. "2024-05-01 14-03-22.flac"; " (2)", " (3)"
// and so on are added before the extension when folder already holds that name.
[[nodiscard]] QString newRecordingPath(const QString& folder, const QDateTime& start, FileFormat format);

// The FLAC and WAV files of folder, newest first.
[[nodiscard]] QFileInfoList listRecordings(const QString& folder);

enum class RenameResult { Renamed, Unchanged, BadName, Exists, Failed };

// Renames the recording at path to newStem plus the old extension, in the same folder. A stem
// with a folder separator, a leading dot, control characters or only blanks is refused.
[[nodiscard]] RenameResult renameRecording(const QString& path, const QString& newStem, QString* newPath = nullptr);

enum class DeleteResult {
    Trashed,
    NoTrash,  // no trash can take it (see below); the recording is kept
    Failed,   // no such recording, or not a file
};

// Moves the recording (a file, or a link, never its target) into the trash as freedesktop.org's
// trash rules have it: the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash), made when
// missing, for a file on that trash's file system; else the trash at the top of the file's own
// file system (.Trash/<uid> when .Trash is a sticky folder, else .Trash-<uid>). A trash folder or
// part of one that is a link or not the user's own is not used. Never deletes for good.
[[nodiscard]] DeleteResult deleteRecording(const QString& path);

}  // namespace pavona::record
