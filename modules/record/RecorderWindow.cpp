/*
 * Runs the recorder's window and keeps the choices behind it. RecorderHost loads and saves format,
 * bit depth and source, and builds a request from them when a recording begins. The window never
 * gets callbacks from the recorder: a timer calls tick(), which takes the levels for the meter and
 * lets refresh() read a status snapshot. refresh() updates the clock on each call but rebuilds
 * texts, buttons and the file list only when the status generation differs from the one last seen.
 * While code fills or sets the lists, filling_ is true so that the change handlers do not take it
 * for user input.
 */
#include "RecorderWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/Profile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

namespace pavona::record {

// QStrings are built with fromUtf8, never QStringLiteral, as everywhere in the modules.

namespace {

constexpr int kMeterIntervalMs = 40;  // 25 updates a second
constexpr int kSourceListTimeoutMs = 2000;
constexpr int kPathRole = Qt::UserRole;

QString name(const char* text)
{
    return QString::fromUtf8(text);
}

// 0 at -60 dBFS and below, 1 at full scale.
double meterPosition(float level)
{
    // The logarithm is minus infinity at zero and undefined below it, so silence is answered
    // before it is taken.
    if (level <= 0.0F) return 0.0;
    const double db = 20.0 * std::log10(static_cast<double>(level));
    // A level of 0.1 is -20 dB, which gives (−20 + 60) / 60 = 0.67 of the width. Levels above 1
    // stay at the right end.
    return std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
}

}  // namespace

QString RecorderHost::folder() const
{
    return recordingsFolder(QDir::homePath());
}

namespace {

constexpr std::string_view kChoicesSection = "record";

// encodeName() gives the bytes Qt itself uses for file names, so a folder with non-ASCII
// characters names the same file here as in the Qt calls.
std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

void RecorderHost::useSettingsFolder(const QString& settingsFolder)
{
    // An empty folder switches persistence off: nothing is read here, and saveChoices() returns
    // early on the empty path.
    settingsFile = settingsFolder.isEmpty() ? QString() : settingsFolder + QString::fromUtf8("/setting.ini");
    if (settingsFile.isEmpty()) return;
    const auto read = [this](std::string_view key) {
        return QString::fromStdString(readProfileString(nativePath(settingsFile), kChoicesSection, key));
    };
    // A value this build does not know keeps the default.
    const QString savedFormat = read("format");
    if (savedFormat == QLatin1String("wav")) format = FileFormat::Wav;
    else if (savedFormat == QLatin1String("flac")) format = FileFormat::Flac;
    const QString savedBits = read("bits");
    if (savedBits == QLatin1String("24")) bits = BitDepth::Pcm24;
    else if (savedBits == QLatin1String("16")) bits = BitDepth::Pcm16;
    // Both start out as the saved name, without a look at whether that source exists.
    // fillSources() later empties `source` if it is missing, but leaves `chosenSource` alone.
    source = chosenSource = read("source");
}

void RecorderHost::saveChoices() const
{
    if (settingsFile.isEmpty()) return;
    // One replacement of the file for the three, not three.
    const std::string chosen = chosenSource.toStdString();
    (void)writeProfileStrings(nativePath(settingsFile), kChoicesSection,
                              {{"format", extensionOf(format)}, {"bits", bits == BitDepth::Pcm24 ? "24" : "16"}, {"source", chosen}});
}

RecorderError RecorderHost::start()
{
    if (recorder.isRecording() || recorder.isStarting()) return RecorderError::None;
    // server and timeoutMs keep their defaults: the usual server, and 2000 ms for the whole start.
    RecordingRequest request;
    request.source = source;
    request.folder = folder();
    request.format = format;
    request.bits = bits;
    request.start = QDateTime::currentDateTime();
    // None means only that no error was known at once. A server or source that fails later appears
    // in the recorder's status, which refresh() reads.
    return recorder.start(request);
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent)
{
    setObjectName(name("pavona.record.meter"));
    setMinimumHeight(18);
}

void LevelMeter::setLevels(float peak, float rms)
{
    // Falls back at 30 dB a second rather than at once: sources that deliver in large blocks
    // would otherwise make the meter flicker between the level and nothing.
    constexpr float kFall = 0.871F;  // -1.2 dB per update at 25 updates a second
    // A rise shows at once, only the fall is slowed. After a full-scale peak, silence gives 0.871,
    // 0.759, 0.661 and so on, reaching the bottom of the scale after about 50 updates, or two
    // seconds.
    const float newPeak = std::max(peak, peak_ * kFall);
    const float newRms = std::max(rms, rms_ * kFall);
    // 0.001 is -60 dBFS, the left end of the scale. Multiplying alone would never reach zero, and
    // the peak line disappears only at exactly zero.
    showLevels(newPeak < 0.001F ? 0.0F : newPeak, newRms < 0.001F ? 0.0F : newRms);
}

void LevelMeter::clear()
{
    showLevels(0.0F, 0.0F);
}

// Repeats the arithmetic and thresholds of paintEvent() in a form that can be compared. The two
// must change together: a difference that is drawn but not represented here would not trigger a
// repaint.
LevelMeter::Drawn LevelMeter::drawnFor(float peak, float rms) const
{
    // One pixel less than the widget, because drawRect() with a thin pen draws its right and
    // bottom edges just outside the rectangle.
    const int width = rect().adjusted(0, 0, -1, -1).width();
    Drawn d;
    d.rmsWidth = static_cast<int>(std::lround(meterPosition(rms) * width));
    // 0.708 is about -3 dBFS and 0.251 about -12. An RMS of 0.5, about -6 dBFS, lands in zone 1
    // and fills 90 % of the width.
    d.zone = rms > 0.708F ? 2 : rms > 0.251F ? 1 : 0;
    // -1 keeps "no line" distinct from a line at position 0, which a very quiet but nonzero peak
    // gives.
    d.peakX = peak > 0.0F ? static_cast<int>(std::lround(meterPosition(peak) * width)) : -1;
    d.clipped = peak >= 0.999F;
    return d;
}

void LevelMeter::showLevels(float peak, float rms)
{
    // A steady input gives nearly the same levels block after block; only what the bar and the
    // line would look like different is worth a repaint.
    const bool changed = drawnFor(peak, rms) != drawnFor(peak_, rms_);
    // Stored even when no repaint follows, since setLevels() computes the next fall from these
    // values. The comparison above has to come first, while they still hold the old levels.
    peak_ = peak;
    rms_ = rms;
    if (changed) update();
}

QSize LevelMeter::sizeHint() const
{
    return {300, 18};
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, palette().color(QPalette::Base));
    const int rmsWidth = static_cast<int>(std::lround(meterPosition(rms_) * r.width()));
    // Green up to -12 dBFS, yellow to -3, red above: where singing starts to clip.
    const QColor colour = rms_ > 0.708F ? QColor(200, 40, 40) : rms_ > 0.251F ? QColor(220, 180, 0) : QColor(40, 160, 60);
    p.fillRect(QRect(r.left(), r.top(), rmsWidth, r.height()), colour);
    const int peakX = r.left() + static_cast<int>(std::lround(meterPosition(peak_) * r.width()));
    // Drawn after the bar so that the line stays visible on top of it; the frame comes last and
    // covers the edges of both.
    if (peak_ > 0.0F) {
        p.setPen(QPen(peak_ >= 0.999F ? QColor(200, 0, 0) : palette().color(QPalette::Text), 2));
        p.drawLine(peakX, r.top(), peakX, r.bottom());
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
}

// Builds the widgets, connects them, then fills them. The host is held by reference and must
// outlive the window. Labels stay empty until retranslate() at the end, so a text added here
// belongs there.
RecorderWindow::RecorderWindow(RecorderHost& host)
    : QWidget(nullptr, Qt::Tool),
      host_(host),
      meterTimer_(new QTimer(this)),
      sourceLabel_(new QLabel(this)),
      sources_(new QComboBox(this)),
      refreshButton_(new QPushButton(this)),
      formatLabel_(new QLabel(this)),
      formats_(new QComboBox(this)),
      bits_(new QComboBox(this)),
      recordButton_(new QPushButton(this)),
      stateLabel_(new QLabel(this)),
      elapsed_(new QLabel(this)),
      levelLabel_(new QLabel(this)),
      meter_(new LevelMeter(this)),
      message_(new QLabel(this)),
      recordingsLabel_(new QLabel(this)),
      list_(new QListWidget(this)),
      playButton_(new QPushButton(this)),
      folderButton_(new QPushButton(this)),
      renameButton_(new QPushButton(this)),
      deleteButton_(new QPushButton(this))
{
    setObjectName(name("pavona.companion.record"));
    meterTimer_->setObjectName(name("pavona.record.meterTimer"));
    meterTimer_->setInterval(kMeterIntervalMs);
    sources_->setObjectName(name("pavona.record.sources"));
    formats_->setObjectName(name("pavona.record.format"));
    bits_->setObjectName(name("pavona.record.bits"));
    recordButton_->setObjectName(name("pavona.record.record"));
    stateLabel_->setObjectName(name("pavona.record.state"));
    elapsed_->setObjectName(name("pavona.record.elapsed"));
    message_->setObjectName(name("pavona.record.message"));
    list_->setObjectName(name("pavona.record.list"));
    deleteButton_->setObjectName(name("pavona.record.delete"));
    renameButton_->setObjectName(name("pavona.record.rename"));
    playButton_->setObjectName(name("pavona.record.play"));
    folderButton_->setObjectName(name("pavona.record.folder"));

    // showChoices() selects by position, so FLAC must stay at index 0 and WAV at 1; the handler
    // reads the attached data instead.
    formats_->addItem(name("FLAC"), static_cast<int>(FileFormat::Flac));
    formats_->addItem(name("WAV"), static_cast<int>(FileFormat::Wav));
    // The labels are set by index in retranslate(). The numbers attached here are what the handler
    // compares to choose the depth.
    bits_->addItem(QString(), 16);
    bits_->addItem(QString(), 24);
    // The source list is still empty here, so only format and depth take effect; fillSources()
    // selects the source at the end of the constructor.
    showChoices();

    QFont big = elapsed_->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    elapsed_->setFont(big);
    recordButton_->setMinimumHeight(36);
    message_->setWordWrap(true);
    // Its two lines are kept whether a message shows or not: a message that came and went would
    // otherwise move the list under the pointer between two clicks.
    message_->setFixedHeight(2 * message_->fontMetrics().lineSpacing());
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);

    auto* grid = new QGridLayout;
    grid->addWidget(sourceLabel_, 0, 0);
    grid->addWidget(sources_, 0, 1, 1, 2);
    grid->addWidget(refreshButton_, 0, 3);
    grid->addWidget(formatLabel_, 1, 0);
    grid->addWidget(formats_, 1, 1);
    grid->addWidget(bits_, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* recordRow = new QHBoxLayout;
    recordRow->addWidget(recordButton_, 1);
    recordRow->addWidget(elapsed_);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(levelLabel_);
    levelRow->addWidget(meter_, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {playButton_, folderButton_, renameButton_, deleteButton_}) buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(recordRow);
    layout->addWidget(stateLabel_);
    layout->addLayout(levelRow);
    layout->addWidget(message_);
    layout->addSpacing(6);
    layout->addWidget(recordingsLabel_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(meterTimer_, &QTimer::timeout, this, [this] { tick(); });
    connect(refreshButton_, &QPushButton::clicked, this, [this] { fillSources(); });
    connect(sources_, &QComboBox::currentIndexChanged, this, [this](int) {
        // Clearing and refilling the list also changes its index. Without this check a refresh
        // would overwrite the saved choice with the default entry.
        if (filling_) return;
        // A user's choice sets both: the one in use now and the one remembered while its device is
        // away.
        host_.source = host_.chosenSource = sources_->currentData().toString();
        host_.saveChoices();
    });
    connect(formats_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (filling_) return;
        host_.format = static_cast<FileFormat>(formats_->currentData().toInt());
        host_.saveChoices();
    });
    connect(bits_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (filling_) return;
        host_.bits = bits_->currentData().toInt() == 24 ? BitDepth::Pcm24 : BitDepth::Pcm16;
        host_.saveChoices();
    });
    connect(recordButton_, &QPushButton::clicked, this, [this] { onRecordClicked(); });
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { onItemEdited(item); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openWithDesktop(item->data(kPathRole).toString(), Text::NoPlayer); });
    connect(playButton_, &QPushButton::clicked, this, [this] {
        const QString path = selectedPath();
        if (!path.isEmpty()) openWithDesktop(path, Text::NoPlayer);
    });
    connect(folderButton_, &QPushButton::clicked, this, [this] {
        // The folder may not exist before the first recording, and there would be nothing to open.
        QDir().mkpath(host_.folder());
        openWithDesktop(host_.folder(), Text::NoFileViewer);
    });
    connect(renameButton_, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = list_->currentItem()) list_->editItem(item);
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { onDelete(); });

    retranslate();
    fillSources();
    refresh();
}

void RecorderWindow::retranslate()
{
    setWindowTitle(text(Text::Title));
    sourceLabel_->setText(text(Text::Source));
    refreshButton_->setText(text(Text::Refresh));
    formatLabel_->setText(text(Text::Format));
    bits_->setItemText(0, text(Text::Bits16));
    bits_->setItemText(1, text(Text::Bits24));
    levelLabel_->setText(text(Text::Level));
    recordingsLabel_->setText(text(Text::Recordings));
    playButton_->setText(text(Text::Play));
    folderButton_->setText(text(Text::ShowInFolder));
    renameButton_->setText(text(Text::Rename));
    deleteButton_->setText(text(Text::Delete));
    // Only the first entry is ours to translate; the others carry names from the server. During
    // construction the list is still empty, hence the count check.
    if (sources_->count() > 0) sources_->setItemText(0, text(Text::DefaultSource));
    // The largest 64-bit value, which a counter going up by steps does not reach in practice, so
    // the next refresh() does its full update.
    seenGeneration_ = ~std::uint64_t{0};  // the state texts too
    refresh();
}

void RecorderWindow::showChoices()
{
    // Setting the indexes would otherwise run the change handlers, which write the choices back to
    // the host and the file.
    filling_ = true;
    formats_->setCurrentIndex(host_.format == FileFormat::Wav ? 1 : 0);
    bits_->setCurrentIndex(host_.bits == BitDepth::Pcm24 ? 1 : 0);
    // findData() gives -1 for a source that is not listed; the first entry is then shown, while
    // the host's choice stays as it is.
    sources_->setCurrentIndex(std::max(sources_->findData(host_.chosenSource), 0));
    filling_ = false;
}

void RecorderWindow::openWithDesktop(const QString& path, Text missing)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    showMessage(text(missing) + QDir::toNativeSeparators(path), true);
}

void RecorderWindow::fillSources()
{
    filling_ = true;
    sources_->clear();
    // The empty name attached here is the value that stands for the device's source in a request,
    // and it matches an empty chosenSource.
    sources_->addItem(text(Text::DefaultSource), QString());
    // Runs on the calling thread, so opening the window or pressing Refresh can wait up to 2000 ms
    // for a server that does not answer.
    const SourceList list = listSources(QString(), kSourceListTimeoutMs);
    for (const SourceEntry& s : list.sources)
        sources_->addItem(s.description.isEmpty() ? s.name : s.description, s.name);
    const int chosen = sources_->findData(host_.chosenSource);
    sources_->setCurrentIndex(std::max(chosen, 0));
    filling_ = false;
    // A chosen source that is not there now (its device is unplugged) is tried again at the next
    // refresh or start; meanwhile the device's source is used.
    host_.source = chosen < 0 ? QString() : host_.chosenSource;
}

void RecorderWindow::fillRecordings()
{
    // Read before clear(), which deletes the items. The path is the key because row numbers shift
    // when files come and go.
    const QString selected = selectedPath();
    filling_ = true;
    list_->clear();
    for (const QFileInfo& file : listRecordings(host_.folder())) {
        // Passing the list as parent appends the item and gives the list its ownership.
        auto* item = new QListWidgetItem(file.fileName(), list_);
        item->setData(kPathRole, file.absoluteFilePath());
        // Items are not editable by default, and both rename paths, the button and the in-place
        // edit, need this flag. Setting data and flags emits itemChanged, which filling_ makes
        // onItemEdited() ignore.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        // After a rename or a delete the old path matches no row, so the selection is not carried
        // over.
        if (file.absoluteFilePath() == selected) list_->setCurrentItem(item);
    }
    filling_ = false;
}

void RecorderWindow::refresh()
{
    const RecorderStatus status = host_.recorder.status();
    // Before the generation check, like the clock below: frames grow without a new generation.
    // When a recording has ended, this is also what stops the timer, from within its own tick.
    followMeter(status.recording || status.starting);
    elapsed_->setText(elapsedText(status.frames));
    if (status.generation == seenGeneration_) return;
    seenGeneration_ = status.generation;
    const bool busy = status.recording || status.starting;
    recordButton_->setText(text(busy ? Text::Stop : Text::Record));
    stateLabel_->setText(text(status.starting ? Text::Starting : status.recording ? Text::RecordingNow : Text::Idle));
    // The request is put together once, at the start, so a change made now could not affect the
    // running recording.
    for (QWidget* w : std::initializer_list<QWidget*>{sources_, refreshButton_, formats_, bits_}) w->setEnabled(!busy);
    // An error comes before "Saved", since a recording that broke off can have both an error and a
    // file.
    if (status.error != RecorderError::None)
        showMessage(errorText(status.error, host_.language), true);
    else if (!status.recording && !status.file.isEmpty())
        showMessage(text(Text::Saved) + QFileInfo(status.file).fileName(), false);
    else
        showMessage(QString(), false);
    // Also clears during a start. The timer stops with the recording, so no later tick would let
    // the bar fall.
    if (!status.recording) meter_->clear();
    fillRecordings();
}

void RecorderWindow::followMeter(bool active)
{
    // Nothing to show between recordings: an open window then costs no wakeups at all.
    if (active && isVisible()) {
        // Calling start() on an active timer restarts its interval, so each refresh() would put
        // off the next tick.
        if (!meterTimer_->isActive()) meterTimer_->start();
    } else {
        meterTimer_->stop();
    }
}

void RecorderWindow::tick()
{
    // Taking the levels resets the recorder's sums, so one reading covers the samples since the
    // previous one. This comes before refresh(), whose clear() must have the last word when the
    // recording has just ended; otherwise a final level would stay on the meter.
    const Levels levels = host_.recorder.takeLevels();
    meter_->setLevels(levels.peak, levels.rms);
    refresh();
}

void RecorderWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    (void)host_.recorder.takeLevels();  // what came while hidden is old
    // Forces the full update, so recordings added or removed in the folder while the window was
    // hidden show up. refresh() also restarts the timer if a recording is under way.
    seenGeneration_ = ~std::uint64_t{0};
    refresh();
}

void RecorderWindow::hideEvent(QHideEvent* event)
{
    // Stops only the polling; the recorder goes on by itself.
    meterTimer_->stop();
    QWidget::hideEvent(event);
}

void RecorderWindow::onRecordClicked()
{
    // A start still under way counts as running, so a second click calls it off instead of asking
    // for another.
    if (host_.recorder.isRecording() || host_.recorder.isStarting())
        host_.recorder.stop();
    else
        (void)host_.start();
    // The result of start() is dropped above because the outcome is read from the status here,
    // whether it succeeded or not.
    refresh();
}

void RecorderWindow::onItemEdited(QListWidgetItem* item)
{
    if (filling_ || item == nullptr) return;
    const QString path = item->data(kPathRole).toString();
    const QFileInfo old(path);
    QString stem = item->text().trimmed();
    const QString suffix = QLatin1Char('.') + old.suffix();
    // The user may type the extension or leave it out: for a FLAC file "take 2.flac" and "take 2"
    // both give the stem "take 2". Another extension stays part of the stem.
    if (stem.endsWith(suffix, Qt::CaseInsensitive)) stem.chop(suffix.size());
    const RecorderStatus status = host_.recorder.status();
    RenameResult result = RenameResult::Failed;
    // The file being written is left alone, and the initial Failed then produces the message.
    if (!(status.recording && status.file == path)) result = renameRecording(path, stem);
    switch (result) {
    case RenameResult::Renamed:
    case RenameResult::Unchanged: showMessage(QString(), false); break;
    case RenameResult::BadName: showMessage(text(Text::BadName), true); break;
    case RenameResult::Exists: showMessage(text(Text::NameExists), true); break;
    case RenameResult::Failed: showMessage(text(Text::RenameFailed), true); break;
    }
    // Done for refused names too: the list is read from the folder again, so the rejected text
    // gives way to the real file name.
    fillRecordings();
}

void RecorderWindow::onDelete()
{
    const QString path = selectedPath();
    if (path.isEmpty()) return;
    const RecorderStatus status = host_.recorder.status();
    DeleteResult result = DeleteResult::Failed;
    // As with renaming, the file being recorded is not touched and Failed is reported.
    if (!(status.recording && status.file == path)) result = deleteRecording(path);
    switch (result) {
    case DeleteResult::Trashed: showMessage(text(Text::Trashed), false); break;
    case DeleteResult::NoTrash: showMessage(text(Text::NoTrash), true); break;
    case DeleteResult::Failed: showMessage(text(Text::DeleteFailed), true); break;
    }
    fillRecordings();
}

void RecorderWindow::showMessage(const QString& message, bool error)
{
    message_->setText(message);
    message_->setProperty("error", error);
    QPalette palette = message_->palette();
    // The normal colour comes from the window's palette, because the label's own copy may still be
    // red from an earlier error.
    palette.setColor(QPalette::WindowText, error ? QColor(190, 20, 20) : this->palette().color(QPalette::WindowText));
    message_->setPalette(palette);
    // The label has a fixed height of two lines, so a long path may be cut off there; the tooltip
    // holds the whole message.
    message_->setToolTip(message);
}

QString RecorderWindow::selectedPath() const
{
    const QListWidgetItem* item = list_->currentItem();
    // An empty string means that no row is current; the play and delete handlers check for it
    // before acting.
    return item != nullptr ? item->data(kPathRole).toString() : QString();
}

}  // namespace pavona::record
