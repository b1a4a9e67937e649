#pragma once

#include "Recorder.h"

#include <QString>

// The recorder's texts in the panel's three language states.
namespace pavona::record {

// As "SetLanguage" passes them.
enum class TextLanguage { Simplified = 0, Traditional = 1, English = 2 };

// Out-of-range values give English, the recorder's language before the panel says otherwise.
[[nodiscard]] TextLanguage textLanguageOf(int value);

enum class Text {
    Title,
    Source,
    DefaultSource,  // the list entry that stands for the device's source (or the default one)
    Refresh,
    Format,
    Bits16,
    Bits24,
    Record,
    Stop,
    Level,
    Idle,
    RecordingNow,
    Starting,  // the sound server is being reached
    Recordings,
    Play,
    ShowInFolder,
    Rename,
    Delete,
    Saved,       // followed by the file name
    Trashed,
    NoTrash,  // the trash cannot be used; nothing was deleted
    NoServer,
    NoSource,
    CannotCreateFile,
    NoSpace,
    SourceLost,
    WriteFailed,
    BadName,
    NameExists,
    RenameFailed,
    DeleteFailed,
    NoPlayer,      // followed by the recording's path
    NoFileViewer,  // followed by the folder's path
};

[[nodiscard]] QString text(Text id, TextLanguage language);

// The error's sentence; empty for RecorderError::None.
[[nodiscard]] QString errorText(RecorderError error, TextLanguage language);

// "mm:ss", or "h:mm:ss" from an hour on.
[[nodiscard]] QString elapsedText(std::int64_t frames);

}  // namespace pavona::record
