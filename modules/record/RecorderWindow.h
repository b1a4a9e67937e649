#pragma once

#include "Recorder.h"
#include "RecorderTexts.h"

#include <QWidget>

#include <cstdint>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace pavona::record {

// What the window and the control calls share, owned by the module.
struct RecorderHost {
    Recorder recorder;
    TextLanguage language = TextLanguage::English;
    QString source;  // empty: the device's source
    // The source last chosen, kept between runs: while it is missing (its device unplugged)
    // `source` is the device's, and the choice is tried again at the next start.
    QString chosenSource;
    FileFormat format = FileFormat::Flac;
    BitDepth bits = BitDepth::Pcm16;

    // Where the choices above are kept between runs ("setting.ini" of the panel's settings folder);
    // empty: nowhere.
    QString settingsFile;

    [[nodiscard]] QString folder() const;
    // Begins a recording with the choices above; the error when none runs afterwards.
    RecorderError start();
    // Takes the choices kept in that folder's settings file, and keeps later ones there.
    void useSettingsFolder(const QString& folder);
    void saveChoices() const;
};

// Peak and RMS of the input on a dBFS scale from -60 to 0: a bar for the RMS, a line for the peak.
class LevelMeter : public QWidget {
public:
    explicit LevelMeter(QWidget* parent);
    // The levels of the latest update, 0 to 1.
    void setLevels(float peak, float rms);
    void clear();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a paint would put on the screen for these levels at the current size.
    struct Drawn {
        int rmsWidth = 0;
        int zone = 0;    // the bar's colour
        int peakX = -1;  // -1: no peak line
        bool clipped = false;
        bool operator==(const Drawn&) const = default;
    };
    [[nodiscard]] Drawn drawnFor(float peak, float rms) const;
    void showLevels(float peak, float rms);

    float peak_ = 0.0F;
    float rms_ = 0.0F;
};

// The recorder's window. Polls the recorder about 25 times a second, and only while it is shown
// and a recording starts or runs: a hidden window costs nothing while the recording goes on, and
// an idle one costs nothing at all.
class RecorderWindow : public QWidget {
public:
    explicit RecorderWindow(RecorderHost& host);

    void retranslate();
    // Shows the host's format, bit depth and source in their lists.
    void showChoices();
    // Brings state, error line and list up to date now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void followMeter(bool active);
    void fillSources();
    void fillRecordings();
    void onRecordClicked();
    void onItemEdited(QListWidgetItem* item);
    void onDelete();
    void showMessage(const QString& message, bool error);
    // Opens a file or folder with the desktop's program for it, or says in the window that there is none.
    void openWithDesktop(const QString& path, Text missing);
    [[nodiscard]] QString selectedPath() const;
    [[nodiscard]] QString text(Text id) const { return record::text(id, host_.language); }

    RecorderHost& host_;
    QTimer* meterTimer_;
    QLabel* sourceLabel_;
    QComboBox* sources_;
    QPushButton* refreshButton_;
    QLabel* formatLabel_;
    QComboBox* formats_;
    QComboBox* bits_;
    QPushButton* recordButton_;
    QLabel* stateLabel_;
    QLabel* elapsed_;
    QLabel* levelLabel_;
    LevelMeter* meter_;
    QLabel* message_;
    QLabel* recordingsLabel_;
    QListWidget* list_;
    QPushButton* playButton_;
    QPushButton* folderButton_;
    QPushButton* renameButton_;
    QPushButton* deleteButton_;
    std::uint64_t seenGeneration_ = 0;
    bool filling_ = false;
};

}  // namespace pavona::record
