#include "companions/CompanionModules.h"
#include "companions/CompanionPreload.h"

#include "unit/companions/FakeModules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

namespace pavona {
namespace {

using test::fakeFullDir;
using test::load;
using test::ModuleEvents;

const QStringList kFourFiles = {QStringLiteral("QOZRecord.so"), QStringLiteral("QOZVote.so"),
                                QStringLiteral("QOZNetSetMachine.so"), QStringLiteral("QOZAD.so")};

QString fakePath(const QString& name)
{
    return QDir(fakeFullDir()).filePath(name);
}

// The handle of a file already mapped into the process, without loading it; null when it is not
// mapped. Closed again at once by the callers, so the count stays as it was.
void* mappedHandle(const QString& path)
{
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
}

bool isMapped(const QString& path)
{
    void* handle = mappedHandle(path);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// Attaches events to a mapped module without holding it longer than the call.
bool attachMapped(ModuleEvents& events, const QString& path)
{
    void* handle = mappedHandle(path);
    if (handle == nullptr) return false;
    const bool attached = events.attach(handle);
    dlclose(handle);
    return attached;
}

TEST(CompanionPreload, LoadsTheFilesAheadCallsNothingInThemAndLetsGoOfThemAtTheEnd)
{
    EXPECT_EQ(companionFileNames(), kFourFiles);
    ModuleEvents events;
    {
        CompanionPreload ahead = CompanionPreload::start(fakeFullDir(), companionFileNames());
        ahead.wait();
        EXPECT_EQ(ahead.held(), kFourFiles);
        for (const QString& name : kFourFiles) {
            EXPECT_TRUE(isMapped(fakePath(name))) << name.toStdString();
            EXPECT_TRUE(attachMapped(events, fakePath(name))) << name.toStdString();
        }
    }
    // Unmapped without a "ReleaseModule": that call belongs to the panel's own loads.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"QOZRecord:unload", "QOZVote:unload",
                                                         "QOZNetSetMachine:unload", "QOZAD:unload"}));
    EXPECT_FALSE(isMapped(fakePath(QStringLiteral("QOZRecord.so"))));
}

// The panel's loads take the files over: its teardown unloads each module as it would without
// the preload, and the ones it never loaded go too, first and unreleased.
TEST(CompanionPreload, ThePanelsLoadsTakeOverAndItsTeardownLeavesNothingMapped)
{
    struct Case {
        const char* label;
        std::vector<CompanionModule> loaded;
        std::vector<std::string> teardown;
    };
    const std::vector<Case> cases = {
        {"all four",
         {CompanionModule::RecordModule, CompanionModule::VoteModule, CompanionModule::NetSetModule,
          CompanionModule::AdModule},
         {"QOZRecord:release", "QOZRecord:unload", "QOZVote:release", "QOZVote:unload", "QOZAD:release",
          "QOZAD:unload", "QOZNetSetMachine:release", "QOZNetSetMachine:unload"}},
        {"a start that stopped after two",
         {CompanionModule::RecordModule, CompanionModule::NetSetModule},
         {"QOZVote:unload", "QOZAD:unload", "QOZRecord:release", "QOZRecord:unload", "QOZNetSetMachine:release",
          "QOZNetSetMachine:unload"}},
    };
    for (const Case& c : cases) {
        ModuleEvents events;
        // Done before the panel's loads, so that every file is there to attach to below.
        CompanionPreload ahead = CompanionPreload::start(fakeFullDir(), companionFileNames());
        ahead.wait();
        CompanionModules modules(fakeFullDir(), std::move(ahead));
        for (CompanionModule module : c.loaded) ASSERT_TRUE(load(modules, module)) << c.label;
        for (const QString& name : kFourFiles)
            ASSERT_TRUE(attachMapped(events, fakePath(name))) << c.label << " " << name.toStdString();
        modules.unloadAll();
        EXPECT_EQ(events.events(), c.teardown) << c.label;
        for (const QString& name : kFourFiles)
            EXPECT_FALSE(isMapped(fakePath(name))) << c.label << " " << name.toStdString();
    }
}

// A drop that comes before the helper has got to the file (or while it loads it) is kept: the
// helper lets go of the file as soon as it is loaded, whichever comes first.
TEST(CompanionPreload, AFileDroppedBeforeItIsLoadedIsLetGoOfOnceLoaded)
{
    for (int round = 0; round < 20; ++round) {
        CompanionPreload ahead = CompanionPreload::start(fakeFullDir(), kFourFiles);
        for (const QString& name : kFourFiles) ahead.drop(name);
        ahead.wait();
        EXPECT_EQ(ahead.held(), QStringList()) << "round " << round;
        for (const QString& name : kFourFiles)
            EXPECT_FALSE(isMapped(fakePath(name))) << "round " << round << " " << name.toStdString();
    }
}

TEST(CompanionPreload, LoadsNothingTheLoaderWouldRefuseAndSkipsWhatIsMissing)
{
    QTemporaryDir partial;
    ASSERT_TRUE(partial.isValid());
    ASSERT_TRUE(QFile::copy(fakePath(QStringLiteral("QOZVote.so")), partial.filePath(QStringLiteral("QOZVote.so"))));
    const QString relative = QDir::current().relativeFilePath(fakeFullDir());
    struct Case {
        const char* label;
        QString folder;
        QStringList names;
        QStringList held;
    };
    const std::vector<Case> cases = {
        {"only what the folder holds", partial.path(), kFourFiles, {QStringLiteral("QOZVote.so")}},
        {"a relative folder", relative, kFourFiles, {}},
        {"a name with a folder part", partial.path(), {QStringLiteral("../") + QDir(partial.path()).dirName() +
                                                       QStringLiteral("/QOZVote.so")}, {}},
    };
    for (const Case& c : cases) {
        CompanionPreload ahead = CompanionPreload::start(c.folder, c.names);
        EXPECT_EQ(ahead.held(), c.held) << c.label;
    }
    EXPECT_FALSE(isMapped(partial.filePath(QStringLiteral("QOZVote.so"))));
}

}  // namespace
}  // namespace pavona
