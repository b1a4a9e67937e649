// The recording module's window, loaded as the panel loads it, with no sound server to reach.

#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

namespace pavona {
namespace {

const QString kModuleDir = QStringLiteral(PAVONA_TEST_MODULE_DIR);

class RecorderWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() != nullptr) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(music_.isValid() && data_.isValid() && runtime_.isValid() && home_.isValid());
        // Nothing on the machine is reached or changed: no server at that socket, music, home
        // and trash in temporary folders, all on one file system whatever the machine's layout.
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + runtime_.filePath(QStringLiteral("none"))).toUtf8());
        qputenv("XDG_MUSIC_DIR", music_.path().toUtf8());
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        ASSERT_TRUE(modules_.loadRecordModule());
    }

    void TearDown() override
    {
        modules_.unloadAll();
        EXPECT_EQ(window(), nullptr);
        qputenv("HOME", oldHome_);
    }

    bool open() { return modules_.recordOpenDlg(recordDlgOpenArgs({0, 0, 310, 400})).value_or(0) != 0; }

    static QWidget* window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("pavona.companion.record")) return w;
        return nullptr;
    }
    template <typename T>
    static T* child(const char* name)
    {
        QWidget* w = window();
        return w != nullptr ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    static bool meterRunning()
    {
        const auto* timer = child<QTimer>("pavona.record.meterTimer");
        return timer != nullptr && timer->isActive();
    }

    QJsonObject status()
    {
        return QJsonDocument::fromJson(modules_.recordRecorderStatus().value_or(QByteArray())).object();
    }

    QString recording(const char* name) const { return music_.filePath(QStringLiteral("Pavona/") + QString::fromUtf8(name)); }

    CompanionModules modules_{kModuleDir};
    QTemporaryDir music_;
    QTemporaryDir data_;
    QTemporaryDir runtime_;
    QTemporaryDir home_;
    QByteArray oldHome_;

private:
    static inline int argc_ = 1;
    static inline std::array<char*, 2> argv_ = {const_cast<char*>("companions_tests"), nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(RecorderWindowTest, AnIdleWindowPollsNothing)
{
    // Shown, hidden with the panel, shown again, closed and opened: no recording, no meter.
    ASSERT_TRUE(open());
    EXPECT_FALSE(meterRunning());
    EXPECT_TRUE(modules_.recordShowDlgHide(0));  // the panel is minimised
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(meterRunning());
    EXPECT_TRUE(modules_.recordShowDlgHide(-1));
    EXPECT_FALSE(meterRunning());
    window()->close();  // its own close button
    EXPECT_FALSE(meterRunning());
    ASSERT_TRUE(open());
    EXPECT_FALSE(meterRunning());
}

TEST_F(RecorderWindowTest, TextsFollowTheLanguageState)
{
    const struct {
        Language language;
        const char* title;
        const char* record;
        const char* remove;
    } cases[] = {
        {Language::SimplifiedChinese, "录音", "开始录音", "删除"},
        {Language::TraditionalChinese, "錄音", "開始錄音", "刪除"},
        {Language::English, "Recording", "Record", "Delete"},
    };
    ASSERT_TRUE(open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Also while the window is open.
        EXPECT_TRUE(modules_.recordSetLanguage(c.language));
        EXPECT_EQ(window()->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(child<QAbstractButton>("pavona.record.record")->text(), QString::fromUtf8(c.record));
        EXPECT_EQ(child<QAbstractButton>("pavona.record.delete")->text(), QString::fromUtf8(c.remove));
    }
    // A window opened afterwards speaks the language set before.
    ASSERT_FALSE(open());
    EXPECT_TRUE(modules_.recordSetLanguage(Language::TraditionalChinese));
    ASSERT_TRUE(open());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("錄音"));
}

TEST_F(RecorderWindowTest, AFailureIsShownInTheWindowNotInABox)
{
    ASSERT_TRUE(open());
    EXPECT_TRUE(modules_.recordSetLanguage(Language::SimplifiedChinese));
    auto* message = child<QLabel>("pavona.record.message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString());
    child<QAbstractButton>("pavona.record.record")->click();
    // The click does not wait for the server; the window tells the outcome when it comes.
    for (int i = 0; i < 4000 && message->text().isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(meterRunning());  // the start is over: nothing left to poll
    EXPECT_EQ(message->text(), QStringLiteral("无法连接声音服务器"));
    EXPECT_TRUE(message->property("error").toBool());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QDialog*>(w), nullptr) << w->objectName().toStdString();
    EXPECT_EQ(modules_.recordIsRecording(), std::optional<bool>(false));
    const QJsonObject s = status();
    EXPECT_EQ(s.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(s.value(QStringLiteral("failure")).toString(), QStringLiteral("no-server"));
    EXPECT_EQ(s.value(QStringLiteral("folder")).toString(), music_.filePath(QStringLiteral("Pavona")));
    EXPECT_TRUE(s.value(QStringLiteral("windowOpen")).toBool());
    EXPECT_EQ(modules_.recordStartRecording(), std::optional<bool>(false));
}

TEST_F(RecorderWindowTest, TheListRenamesAndTrashesRecordings)
{
    ASSERT_TRUE(QDir().mkpath(music_.filePath(QStringLiteral("Pavona"))));
    for (const char* name : {"2024-05-01 14-03-22.flac", "2024-05-02 09-00-00.wav"}) {
        QFile f(recording(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromString(QString::fromLatin1(name).left(10), Qt::ISODate),
                                  QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(open());
    auto* list = child<QListWidget>("pavona.record.list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("2024-05-02 09-00-00.wav"));  // newest first
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("2024-05-01 14-03-22.flac"));

    // An edit of the name renames the file; the extension stays.
    list->item(1)->setText(QStringLiteral("First take"));
    EXPECT_TRUE(QFileInfo::exists(recording("First take.flac")));
    EXPECT_FALSE(QFileInfo::exists(recording("2024-05-01 14-03-22.flac")));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("First take.flac"));
    // A name that cannot be used is said so in the window.
    list->item(1)->setText(QStringLiteral("../away"));
    EXPECT_EQ(child<QLabel>("pavona.record.message")->text(), QStringLiteral("That name cannot be used"));
    EXPECT_TRUE(QFileInfo::exists(recording("First take.flac")));

    list->setCurrentRow(0);
    child<QAbstractButton>("pavona.record.delete")->click();
    EXPECT_FALSE(QFileInfo::exists(recording("2024-05-02 09-00-00.wav")));
    EXPECT_TRUE(QFileInfo::exists(data_.filePath(QStringLiteral("Trash/files/2024-05-02 09-00-00.wav"))));
    EXPECT_EQ(child<QLabel>("pavona.record.message")->text(), QStringLiteral("Moved to the trash"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("First take.flac"));
}

// A message that comes and goes leaves the list where it was, so the next click lands on the row
// it was aimed at; and with no program to open a recording or the folder, the window says so.
TEST_F(RecorderWindowTest, MessagesTakeTheirOwnPlaceAndNoOpenerIsSaid)
{
    ASSERT_TRUE(QDir().mkpath(music_.filePath(QStringLiteral("Pavona"))));
    QFile f(recording("take.flac"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // No desktop program of this machine is started: nothing on the path opens anything.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", runtime_.path().toUtf8());
    ASSERT_TRUE(open());
    QCoreApplication::processEvents();
    auto* list = child<QListWidget>("pavona.record.list");
    auto* message = child<QLabel>("pavona.record.message");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(list->count(), 1);
    const int top = list->mapTo(window(), QPoint(0, 0)).y();
    const auto listTop = [&] {
        QCoreApplication::processEvents();
        return list->mapTo(window(), QPoint(0, 0)).y();
    };

    list->setCurrentRow(0);
    child<QAbstractButton>("pavona.record.play")->click();
    EXPECT_EQ(message->text(), QStringLiteral("No program to play recordings is set up: ") + recording("take.flac"));
    EXPECT_TRUE(message->property("error").toBool());
    EXPECT_EQ(listTop(), top);
    child<QAbstractButton>("pavona.record.folder")->click();
    EXPECT_EQ(message->text(), QStringLiteral("No program to show folders is set up: ") + music_.filePath(QStringLiteral("Pavona")));
    EXPECT_EQ(listTop(), top);
    list->item(0)->setText(QStringLiteral("../away"));
    EXPECT_EQ(message->text(), QStringLiteral("That name cannot be used"));
    EXPECT_EQ(listTop(), top);
    list->item(0)->setText(QStringLiteral("take two"));
    EXPECT_EQ(message->text(), QString());
    EXPECT_EQ(listTop(), top);
    qputenv("PATH", oldPath);
}

TEST_F(RecorderWindowTest, TheChosenFormatBitsAndSourceAreKeptBetweenRuns)
{
    QTemporaryDir settings;
    const QString ini = settings.filePath(QStringLiteral("setting.ini"));
    ASSERT_TRUE(modules_.recordSetSettingsFolder(settings.path()));
    ASSERT_TRUE(open());
    auto* format = child<QComboBox>("pavona.record.format");
    auto* bits = child<QComboBox>("pavona.record.bits");
    ASSERT_NE(format, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(format->currentText(), QStringLiteral("FLAC"));  // the first run's default
    format->setCurrentIndex(format->findText(QStringLiteral("WAV")));
    bits->setCurrentIndex(1);
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("[record]")) << written.constData();
    EXPECT_TRUE(written.contains("format=wav")) << written.constData();
    EXPECT_TRUE(written.contains("bits=24")) << written.constData();
    file.close();

    // The next run: the module is loaded afresh and told the folder before its window opens.
    modules_.unloadAll();
    ASSERT_TRUE(modules_.loadRecordModule());
    // A source kept from an earlier run whose device is not there now is kept for later.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("source=alsa_input.usb-gone\n");
    file.close();
    ASSERT_TRUE(modules_.recordSetSettingsFolder(settings.path()));
    const QJsonObject s = status();
    EXPECT_EQ(s.value(QStringLiteral("format")).toString(), QStringLiteral("wav"));
    EXPECT_EQ(s.value(QStringLiteral("bits")).toInt(), 24);
    ASSERT_TRUE(open());
    EXPECT_EQ(child<QComboBox>("pavona.record.format")->currentText(), QStringLiteral("WAV"));
    EXPECT_EQ(child<QComboBox>("pavona.record.bits")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>("pavona.record.sources")->currentIndex(), 0);  // the device's source
    child<QComboBox>("pavona.record.format")->setCurrentIndex(0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rewritten = file.readAll();
    EXPECT_TRUE(rewritten.contains("format=flac")) << rewritten.constData();
    EXPECT_TRUE(rewritten.contains("source=alsa_input.usb-gone")) << rewritten.constData();
}

}  // namespace
}  // namespace pavona
