/*
 * Loads fake modules through CompanionLibrary and checks which names and folders it accepts, when
 * a module is unmapped and what a refused file writes to the log. The teardown tests attach a
 * ModuleEvents to the open module first, then close, move or destroy its owner and compare the
 * recorded events. The log tests write an unloadable file, open it while LogCapture holds Qt's
 * message handler and read the captured entries. The current directory, the logging rules and the
 * message handler belong to the whole process, so the code that changes them also resets them.
 */
#include "companions/CompanionLibrary.h"
#include "companions/CompanionLog.h"

#include "unit/companions/FakeModules.h"

#include <pavona/companion_abi.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace pavona {
namespace {

using test::fakeBareDir;
using test::fakeFullDir;
using test::ModuleEvents;

const QString kRecordFile = QStringLiteral("QOZRecord.so");

// True while the file is mapped into the process (asked without loading it).
bool isMapped(const QString& path)
{
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // A successful RTLD_NOLOAD call still adds a reference to the module. Without this dlclose the
    // file would stay mapped after its owner closes it, and the later check for an unmapped file
    // would fail.
    dlclose(handle);
    return true;
}

TEST(CompanionLibraryTest, OpensAFileOfTheFolderAndFindsItsExports)
{
    const CompanionLibrary lib = CompanionLibrary::open(fakeFullDir(), kRecordFile);
    ASSERT_TRUE(lib.isLoaded());
    EXPECT_EQ(lib.fileName(), kRecordFile);
    EXPECT_NE(lib.symbol("OpenDlg"), nullptr);
    EXPECT_NE(lib.function<PavonaRecordQuitRecDlgFn>("QuitRecDlg"), nullptr);
    EXPECT_EQ(lib.symbol("MoveNetWindow"), nullptr) << "an export of another module";
    EXPECT_EQ(lib.symbol("NoSuchExport"), nullptr);
}

TEST(CompanionLibraryTest, EmptyObjectHasNoExports)
{
    const CompanionLibrary lib;
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_TRUE(lib.fileName().isEmpty());
    EXPECT_EQ(lib.symbol("OpenDlg"), nullptr);
}

TEST(CompanionLibraryTest, MissingFileGivesAnEmptyObject)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_FALSE(CompanionLibrary::open(empty.path(), kRecordFile).isLoaded());
}

TEST(CompanionLibraryTest, RefusesAnythingButABareFileName)
{
    // Each of these would name a file outside the folder, or the folder itself.
    const std::vector<QString> names = {
        QString(),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("../fake_full/QOZRecord.so"),
        QStringLiteral("sub/QOZRecord.so"),
        QStringLiteral("/QOZRecord.so"),
        QStringLiteral(PAVONA_TEST_FAKE_FULL_DIR "/QOZRecord.so"),
        QStringLiteral("QOZRecord.so") + QChar(u'\0') + QStringLiteral("x"),
    };
    // The bare folder's parent holds fake_full/, so "../fake_full/QOZRecord.so" exists from there.
    for (const QString& name : names) {
        // The last name matters because a C string ends at its first zero: passed on unchecked, it
        // would reach dlopen as plain "QOZRecord.so", a file the bare folder does hold.
        EXPECT_FALSE(CompanionLibrary::open(fakeBareDir(), name).isLoaded()) << name.toStdString();
    }
}

TEST(CompanionLibraryTest, RefusesAFolderRelativeToTheCurrentDirectory)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("mods")));
    ASSERT_TRUE(
        QFile::copy(QDir(fakeFullDir()).filePath(kRecordFile), base.filePath(QStringLiteral("mods/QOZRecord.so"))));

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base.path()));
    // With the current directory at base, "mods" does lead to a loadable module, so only the form
    // of the folder can be the reason for a refusal. The same copy loads through its absolute path
    // at the end.
    const bool relativeLoaded = CompanionLibrary::open(QStringLiteral("mods"), kRecordFile).isLoaded();
    const bool emptyLoaded = CompanionLibrary::open(QString(), kRecordFile).isLoaded();
    ASSERT_TRUE(QDir::setCurrent(previous));

    EXPECT_FALSE(relativeLoaded);
    EXPECT_FALSE(emptyLoaded);
    EXPECT_TRUE(CompanionLibrary::open(base.filePath(QStringLiteral("mods")), kRecordFile).isLoaded());
}

TEST(CompanionLibraryTest, CloseReleasesTheModuleThenUnmapsIt)
{
    const QString path = QDir(fakeFullDir()).filePath(kRecordFile);
    ModuleEvents events;
    CompanionLibrary lib = CompanionLibrary::open(fakeFullDir(), kRecordFile);
    ASSERT_TRUE(events.attach(lib));
    ASSERT_TRUE(isMapped(path));

    lib.close();

    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.symbol("OpenDlg"), nullptr);
    // Release has to come first: ReleaseModule is code inside the module and can no longer be
    // called once the file is unmapped.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"QOZRecord:release", "QOZRecord:unload"}));
    EXPECT_FALSE(isMapped(path));
    lib.close();  // a second close does nothing
    EXPECT_EQ(events.events().size(), 2U);
}

TEST(CompanionLibraryTest, ModuleWithoutReleaseExportIsStillUnloaded)
{
    // Declared outside the inner block so that it outlives the library. The unload happens in the
    // destructor at the closing brace, and the event must still have somewhere to go.
    ModuleEvents events;
    {
        const CompanionLibrary lib = CompanionLibrary::open(fakeBareDir(), kRecordFile);
        ASSERT_TRUE(events.attach(lib));
        EXPECT_EQ(lib.symbol("ReleaseModule"), nullptr);
    }
    EXPECT_EQ(events.events(), (std::vector<std::string>{"QOZRecord:unload"}));
}

TEST(CompanionLibraryTest, MovingHandsTheModuleOverWithoutUnloadingIt)
{
    ModuleEvents events;
    CompanionLibrary first = CompanionLibrary::open(fakeFullDir(), kRecordFile);
    ASSERT_TRUE(events.attach(first));

    CompanionLibrary second(std::move(first));
    // A move passes on the one loaded module, so no event may show up yet. A release or unload
    // here would leave the new owner with a module that is gone.
    EXPECT_TRUE(events.events().empty());
    EXPECT_FALSE(first.isLoaded());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    ASSERT_TRUE(second.isLoaded());
    EXPECT_EQ(second.fileName(), kRecordFile);

    CompanionLibrary third;
    third = std::move(second);
    EXPECT_TRUE(events.events().empty());
    ASSERT_TRUE(third.isLoaded());

    // Assigning over a loaded object unloads what it held.
    third = CompanionLibrary::open(fakeFullDir(), QStringLiteral("QOZAD.so"));
    EXPECT_EQ(events.events(), (std::vector<std::string>{"QOZRecord:release", "QOZRecord:unload"}));
    EXPECT_EQ(third.fileName(), QStringLiteral("QOZAD.so"));
}

// Captures what reaches Qt's message handler while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, and cleared in the destructor only after the
        // previous handler is back, so that handle() finds a capture for as long as it is the
        // installed handler.
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Entry {
        QtMsgType type;
        std::string category;
        std::string text;
    };
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

private:
    // Qt's handler takes no context, so the one live capture is reached through this pointer.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (current_ == nullptr) return;
        // A std::string must not be built from a null pointer, so a message without a category is
        // stored with an empty one.
        current_->entries_.push_back({type, context.category != nullptr ? context.category : "", text.toStdString()});
    }

    static inline LogCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<Entry> entries_;
};

class CompanionLibraryLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QFile file(dir_.filePath(kRecordFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A run of 256 letters is no shared object: the file is found, but dlopen refuses its
        // content.
        ASSERT_GT(file.write(QByteArray(256, 'x')), 0);
    }
    // Filter rules outlive the test that sets them. Debug output left on here would break
    // NothingIsLoggedUnlessEnabled if that test ran next.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // dlopen's own reason for refusing the file, as the loader should report it.
    [[nodiscard]] std::string dlopenReason() const
    {
        void* handle = dlopen(QFile::encodeName(dir_.filePath(kRecordFile)).constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_EQ(handle, nullptr);
        // dlerror describes the most recent failure and clears it when read, so it is asked once,
        // before any other dl call.
        const char* reason = dlerror();
        return reason != nullptr ? reason : "";
    }

    QTemporaryDir dir_;
};

TEST_F(CompanionLibraryLogTest, UnloadableFileIsReportedAtDebugLevelWithDlopensReason)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pavona.companions.debug=true"));
    // The expected text comes from the loader itself, as its wording depends on the platform.
    const std::string reason = dlopenReason();
    ASSERT_FALSE(reason.empty());

    LogCapture capture;
    EXPECT_FALSE(CompanionLibrary::open(dir_.path(), kRecordFile).isLoaded());

    ASSERT_EQ(capture.entries().size(), 1U);
    const auto& entry = capture.entries().front();
    EXPECT_EQ(entry.type, QtDebugMsg);
    EXPECT_EQ(entry.category, "pavona.companions");
    EXPECT_NE(entry.text.find(reason), std::string::npos) << entry.text;
}

TEST_F(CompanionLibraryLogTest, NothingIsLoggedUnlessEnabled)
{
    EXPECT_FALSE(lcCompanions().isDebugEnabled());
    EXPECT_FALSE(lcCompanions().isInfoEnabled());

    LogCapture capture;
    EXPECT_FALSE(CompanionLibrary::open(dir_.path(), kRecordFile).isLoaded());
    EXPECT_TRUE(capture.entries().empty());
}

}  // namespace
}  // namespace pavona
