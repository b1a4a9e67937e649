/*
 * Checks the emulated firmware on its own, without transport or event loop, along with the fault
 * injector and the state file. Output reports, register writes and knob turns go into a
 * FirmwareModel, which changes its voice block and effect volume table and returns the report a
 * device would send. Both are linked: the table keeps one volume for each effect type, and
 * choosing another type copies its volume into the block. FaultInjector then alters finished
 * answers, and the state file functions carry block and table from one run to the next.
 */
#include "device/CommandTransport.h"
#include "device/emulator/FaultInjector.h"
#include "device/emulator/FirmwareModel.h"
#include "device/emulator/FirmwareStateFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace pavona {
namespace {

// Builds the complete output report as the transport would send it, so a test can spoil single
// bytes of an otherwise valid one.
Report commandReport(std::uint8_t command, const BlockBytes& data)
{
    return buildOutputReport(makeCommand(command, data));
}

// Device reports split the data: d0 is in byte 2 and d1 to d7 are in bytes 7 to 13, with the code
// in byte 1. Output reports differ, with the command in byte 2 and the data together from byte 7.
BlockBytes replyData(const Report& reply)
{
    return BlockBytes{reply[2], reply[7], reply[8], reply[9], reply[10], reply[11], reply[12], reply[13]};
}

// Factory state: block 00 00 80 80 AD BD 2D FD, table C8 69 AC CE CD 8A 67 BA, so effect type 1
// keeps volume 8, type 2 0xC, type 4 6, type 16 0xB.
struct Answer {
    const char* name;
    Report command;
    std::optional<std::uint8_t> code;  // empty: no answer
    BlockBytes data;
};

TEST(FirmwareAnswers, EachCommandGetsTheDevicesReply)
{
    // d3 = 0x83 selects type 4 (low nibble plus one). Type 4 keeps the high nibble of table byte
    // 1, 0x69, so the volume F in d6 = 0x2F is answered as 6, giving 0x26.
    const BlockBytes type4Block{0x00, 0x00, 0xC0, 0x83, 0xAD, 0xBD, 0x2F, 0xFD};
    const BlockBytes registerWrite{0x00, 0x04, 0xC0, 0x07, 0, 0, 0, 0};
    const BlockBytes notice{0x00, 0x02, 0x01, 0x04, 0, 0, 0, 0};
    const BlockBytes table{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    Report badCheck = commandReport(0x41, {0x01, 0, 0, 0, 0, 0, 0, 0});
    // Flips one bit of the check byte and leaves the rest valid, so only the check can be the
    // reason for the silence.
    badCheck[15] ^= 0x01;
    Report noMarker = commandReport(0x41, {0x01, 0, 0, 0, 0, 0, 0, 0});
    noMarker[5] = 0x00;

    const Answer answers[] = {
        // The block as stored, with the effect volume the device keeps for type 4 in d6.
        {"voice block", commandReport(0x60, type4Block), 0xE0, {0x00, 0x00, 0xC0, 0x83, 0xAD, 0xBD, 0x26, 0xFD}},
        {"register write", commandReport(0x6E, registerWrite), 0xEE, registerWrite},
        {"host notice", commandReport(0x6E, notice), 0xEE, notice},
        {"effect volume table", commandReport(0x7D, table), 0xFD, table},
        {"read voice block", commandReport(0x41, {0x01, 0, 0, 0, 0, 0, 0, 0}), 0x01, FirmwareModel::kFactoryBlock},
        {"read, other sub-code", commandReport(0x41, {0x03, 0, 0, 0, 0, 0, 0, 0}), std::nullopt, {}},
        {"unknown command", commandReport(0x33, {}), std::nullopt, {}},
        {"zero report", Report{}, std::nullopt, {}},
        {"bad check byte", badCheck, std::nullopt, {}},
        {"no marker", noMarker, std::nullopt, {}},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        // A new model for each case, as several of these commands change the block or the table.
        FirmwareModel model;
        const std::optional<Report> reply = model.handleOutputReport(a.command);
        // Stops here on a mismatch; after it, an empty reply is known to be the expected one and
        // the case can be skipped.
        ASSERT_EQ(reply.has_value(), a.code.has_value());
        if (!reply) continue;
        EXPECT_EQ((*reply)[1], *a.code);
        EXPECT_EQ(replyData(*reply), a.data);
        EXPECT_TRUE(isWellFormed(*reply));
        // With the code and data bytes compared above, only byte 14 is left without a comparison
        // of its own; isWellFormed() judges the report as a whole.
        for (std::size_t unused : {0u, 3u, 4u, 5u, 6u, 15u}) EXPECT_EQ((*reply)[unused], 0) << "byte " << unused;
    }
}

TEST(FirmwareAnswers, VoiceBlockIsKeptAndReadBack)
{
    FirmwareModel model;
    const BlockBytes block{0x00, 0x80, 0xC0, 0x8F, 0x93, 0x21, 0x45, 0x67};  // effect type 16
    ASSERT_TRUE(model.handleOutputReport(commandReport(0x60, block)));
    BlockBytes expected = block;
    // Only the low nibble of d6 is replaced: 0x45 becomes 0x4B and the high nibble stays as the
    // host sent it.
    expected[6] = 0x4B;  // type 16 keeps volume 0xB
    EXPECT_EQ(model.block(), expected);
    const std::optional<Report> read = model.handleOutputReport(commandReport(0x41, {0x01, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(read);
    EXPECT_EQ(replyData(*read), expected);
}

TEST(FirmwareAnswers, OnlyANewEffectTypeBringsItsStoredVolume)
{
    FirmwareModel model;  // factory: effect type 1, whose stored volume is 8 (table byte 0 = C8)
    // Same effect type, volume 3: the host's volume stands.
    ASSERT_TRUE(model.handleOutputReport(commandReport(0x60, {0x00, 0x00, 0xC0, 0x80, 0xAD, 0xBD, 0x23, 0xFD})));
    // The factory block already shows volume 0xD while the table keeps 8 for type 1. The two may
    // differ until a type change or a new table brings the stored volume in.
    EXPECT_EQ(model.block()[6], 0x23);
    // Effect type 2 (B3 low nibble 1): its stored volume 0xC (high nibble of C8) replaces the 3.
    ASSERT_TRUE(model.handleOutputReport(commandReport(0x60, {0x00, 0x00, 0xC0, 0x81, 0xAD, 0xBD, 0x23, 0xFD})));
    EXPECT_EQ(model.block()[6], 0x2C);
}

TEST(FirmwareAnswers, NewEffectTableChangesTheCurrentEffectVolume)
{
    FirmwareModel model;  // effect type 1
    // Type 1 reads the low nibble of table byte 0, so 0x03 makes the effect volume 3 at once,
    // without a new voice block.
    ASSERT_TRUE(model.handleOutputReport(commandReport(0x7D, {0x03, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(model.effectTable(), (BlockBytes{0x03, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(model.block()[6] & 0x0F, 0x03);
}

TEST(FirmwareAnswers, HostNoticeIsRemembered)
{
    FirmwareModel model;
    EXPECT_FALSE(model.lastHostNotice());
    // Notice and register write share command 0x6E; d1 tells them apart, 0x02 here against 0x04
    // for a write. So the notice must leave the block alone.
    ASSERT_TRUE(model.handleOutputReport(commandReport(0x6E, {0x00, 0x02, 0x01, 0x05, 0, 0, 0, 0})));
    EXPECT_EQ(model.lastHostNotice(), std::optional<std::uint8_t>(5));
    EXPECT_EQ(model.block(), FirmwareModel::kFactoryBlock);
}

// One register write on a fresh model, with the whole block and table expected after it, so that a
// change in a neighbouring field also fails.
struct RegisterWrite {
    std::uint8_t reg;
    std::uint8_t value;
    BlockBytes block;  // after the write, from the factory block 00 00 80 80 AD BD 2D FD
    BlockBytes table;  // after the write, from the factory table
};

TEST(FirmwareRegisters, WritesUpdateTheMatchingBlockField)
{
    const BlockBytes fb = FirmwareModel::kFactoryBlock;
    const BlockBytes ft = FirmwareModel::kFactoryEffectTable;
    // Volumes are stored as they are in a low nibble: 0xC0 = 7 turns d4 from AD to A7. Fields
    // counted from 1 are stored less one: 0xE2 = 8 puts 7 in the high nibble of d6. Ducking speed
    // and level also carry the top bit of their nibble: 0xE3 = 2 gives 8 + 1 = 9, so d7 becomes
    // 9D. An effect volume goes into both block and table: 0xC4 = 5 gives d6 = 25 and table byte 0
    // = C5.
    const RegisterWrite writes[] = {
        {0xC0, 7, {0x00, 0x00, 0x80, 0x80, 0xA7, 0xBD, 0x2D, 0xFD}, ft},  // monitor volume
        {0xC1, 3, {0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xF3}, ft},  // music volume
        {0xC2, 0, {0x00, 0x00, 0x80, 0x80, 0xAD, 0xB0, 0x2D, 0xFD}, ft},  // record volume
        {0xC4, 5, {0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x25, 0xFD},       // effect volume of type 1
         {0xC5, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA}},
        {0xA1, 4, {0x00, 0x00, 0x80, 0x83, 0xAD, 0xBD, 0x26, 0xFD}, ft},  // type 4 brings volume 6
        {0xA1, 16, {0x00, 0x00, 0x80, 0x8F, 0xAD, 0xBD, 0x2B, 0xFD}, ft},
        {0xE1, 1, {0x00, 0x00, 0x80, 0x80, 0xAD, 0x8D, 0x2D, 0xFD}, ft},  // ducking speed
        {0xE2, 8, {0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x7D, 0xFD}, ft},  // ducking threshold
        {0xE3, 2, {0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0x9D}, ft},  // ducking level
        {0xA1, 0, fb, ft},    // out of range: acknowledged, nothing changes
        {0xA1, 17, fb, ft},
        {0xE1, 9, fb, ft},
        {0xC0, 16, fb, ft},
        {0x99, 42, fb, ft},   // a register without a block field
    };
    for (const RegisterWrite& w : writes) {
        // The int{} is needed because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << "reg " << int{w.reg} << " value " << std::dec << int{w.value});
        FirmwareModel model;
        const std::optional<Report> reply =
            model.handleOutputReport(commandReport(0x6E, {0x00, 0x04, w.reg, w.value, 0, 0, 0, 0}));
        ASSERT_TRUE(reply);
        // The acknowledgement comes for out-of-range values too, so a host cannot tell from it
        // whether the value was taken.
        EXPECT_EQ((*reply)[1], 0xEE);
        EXPECT_EQ(model.block(), w.block);
        EXPECT_EQ(model.effectTable(), w.table);
    }
}

TEST(FirmwareRegisters, ReadBackAsWritten)
{
    FirmwareModel model;
    // One model takes all four writes. 0x99 has no block field, yet its value is kept, so
    // registers are stored apart from the block.
    for (auto [reg, value] : {std::pair<std::uint8_t, std::uint8_t>{0xC0, 9}, {0xA1, 12}, {0xE2, 5}, {0x99, 42}}) {
        ASSERT_TRUE(model.handleOutputReport(commandReport(0x6E, {0x00, 0x04, reg, value, 0, 0, 0, 0})));
        EXPECT_EQ(model.registerValue(reg), value) << std::hex << int{reg};
    }
}

TEST(FirmwareEffectTable, TypesSitInNibblesByTheRule)
{
    FirmwareModel model;
    // Type t sits in byte (t - 1) / 2, in the low nibble for odd t and the high nibble for even t.
    // Type 3 gives byte 1, 0x69, low nibble 9; type 16 gives byte 7, 0xBA, high nibble B.
    EXPECT_EQ(model.storedEffectVolume(1), 0x8);   // low nibble of byte 0
    EXPECT_EQ(model.storedEffectVolume(2), 0xC);   // high nibble of byte 0
    EXPECT_EQ(model.storedEffectVolume(3), 0x9);
    EXPECT_EQ(model.storedEffectVolume(16), 0xB);  // high nibble of byte 7
}

struct KnobTurn {
    FirmwareModel::Knob knob;
    int value;
    // Index into the voice block, d0 to d7. The expected value is the whole byte, so the other
    // nibble is checked as well.
    std::size_t byte;
    std::uint8_t expected;
};

TEST(FirmwareKnobs, KnobSendsAStateReportWithTheNewBlock)
{
    using K = FirmwareModel::Knob;
    // Each turn starts from the factory block 00 00 80 80 AD BD 2D FD. Two knobs can share a byte:
    // monitor volume 3 makes d4 A3 and work mode 0 makes it 8D, each leaving the other's nibble. A
    // volume of 99 is limited to 15, giving AF, whereas a register write out of range changes
    // nothing.
    const KnobTurn turns[] = {
        {K::MonitorVolume, 3, 4, 0xA3}, {K::MusicVolume, 0, 7, 0xF0},   {K::RecordVolume, 15, 5, 0xBF},
        {K::EffectType, 2, 3, 0x81},    {K::EffectVolume, 1, 6, 0x21},  {K::DuckingSpeed, 8, 5, 0xFD},
        {K::DuckingThreshold, 1, 6, 0x0D}, {K::DuckingLevel, 1, 7, 0x8D}, {K::WorkMode, 0, 4, 0x8D},
        {K::MonitorVolume, 99, 4, 0xAF},  // clamped
    };
    for (const KnobTurn& t : turns) {
        SCOPED_TRACE(static_cast<int>(t.knob));
        FirmwareModel model;
        const Report report = model.turnKnob(t.knob, t.value);
        EXPECT_EQ(report[1], 0x42);
        EXPECT_TRUE(isWellFormed(report));
        // The report has to carry the block after the turn, not the one before it.
        EXPECT_EQ(replyData(report), model.block());
        EXPECT_EQ(model.block()[t.byte], t.expected);
    }
}

TEST(FirmwareKnobs, EffectTypeKnobBringsTheStoredVolume)
{
    FirmwareModel model;
    (void)model.turnKnob(FirmwareModel::Knob::EffectType, 2);
    // Type 2 takes the high nibble of table byte 0, 0xC8, just as it does when the type comes in a
    // voice block.
    EXPECT_EQ(model.block()[6] & 0x0F, 0xC);
}

TEST(FirmwareKeys, KeyReportCarriesKindAndKeyData)
{
    const Report report = FirmwareModel::keyReport(11, 10, 4);
    EXPECT_EQ(report[1], 0x6F);
    // The three arguments land in d1, d2 and d3, and d0 stays 0.
    EXPECT_EQ(replyData(report), (BlockBytes{0x00, 11, 10, 4, 0, 0, 0, 0}));
    EXPECT_TRUE(isWellFormed(report));
}

// Faults

const Report kReply = FirmwareModel::makeDeviceReport(0xE0, FirmwareModel::kFactoryBlock);

TEST(Faults, WithoutFaultsAnswersPassUnchanged)
{
    FaultInjector faults;
    const ReplyPlan plan = faults.apply(kReply);
    EXPECT_EQ(plan.report, kReply);
    EXPECT_EQ(plan.extraDelayMs, 0);
    EXPECT_FALSE(plan.unplug);
}

TEST(Faults, EachFaultSpoilsItsNumberOfAnswersInOrder)
{
    FaultInjector faults;
    // Faults queue up: this one uses up two answers, the late one the third, delayed by 40 ms, and
    // the fourth passes untouched because the queue is empty by then.
    faults.add({FaultKind::NoReply, 2});
    faults.add({FaultKind::LateReply, 1, 40});
    EXPECT_FALSE(faults.apply(kReply).report);
    EXPECT_FALSE(faults.apply(kReply).report);
    const ReplyPlan late = faults.apply(kReply);
    EXPECT_EQ(late.report, kReply);
    EXPECT_EQ(late.extraDelayMs, 40);
    EXPECT_TRUE(faults.idle());
    EXPECT_EQ(faults.apply(kReply).extraDelayMs, 0);
}

TEST(Faults, KindsChangeTheAnswerAsNamed)
{
    FaultInjector faults;
    // Without a chosen code the injector flips bit 0x10, so 0xE0 becomes 0xF0. The entry after it
    // names 0xEE in its fourth field.
    faults.add({FaultKind::WrongCode});
    faults.add({FaultKind::WrongCode, 1, 0, 0xEE});
    faults.add({FaultKind::BadCheckByte});
    faults.add({FaultKind::Garbage});
    faults.add({FaultKind::UnplugMidExchange});

    const Report flipped = *faults.apply(kReply).report;
    EXPECT_EQ(flipped[1], 0xF0);
    // The report stays well formed, so a receiver can reject it only by its code; BadCheckByte
    // below is the reverse case, right code but bad form.
    EXPECT_TRUE(isWellFormed(flipped));
    const Report chosen = *faults.apply(kReply).report;
    EXPECT_EQ(chosen[1], 0xEE);
    EXPECT_TRUE(isWellFormed(chosen));
    const Report badCheck = *faults.apply(kReply).report;
    EXPECT_EQ(badCheck[1], 0xE0);
    EXPECT_FALSE(isWellFormed(badCheck));
    const Report garbage = *faults.apply(kReply).report;
    EXPECT_FALSE(isWellFormed(garbage));
    const ReplyPlan unplug = faults.apply(kReply);
    // An unplug carries no answer, only the flag; whoever uses the plan has to act on it.
    EXPECT_FALSE(unplug.report);
    EXPECT_TRUE(unplug.unplug);
}

// State file

const FirmwareState kFactory{FirmwareModel::kFactoryBlock, FirmwareModel::kFactoryEffectTable};
// Differs from the factory state in every byte, so a value that silently fell back, or was not
// loaded, cannot pass as the right one.
const FirmwareState kOther{{0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x2C, 0x3E}, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(FirmwareStateText, FormatsAsTwoLinesOfHex)
{
    EXPECT_EQ(formatFirmwareState(kFactory), "block=00008080adbd2dfd\ntable=c869accecd8a67ba\n");
    // The fallback is the factory state, so getting kOther back shows that both lines were really
    // read.
    EXPECT_EQ(parseFirmwareState(formatFirmwareState(kOther), kFactory), kOther);
}

struct StateText {
    const char* name;
    const char* text;
    // What the reader returns with the factory state as fallback; the fallback applies to block
    // and table separately.
    FirmwareState expected;
};

TEST(FirmwareStateText, ReaderIsTolerant)
{
    // A missing or unreadable value costs only its own field. In the "too short" case the block
    // has 15 digits instead of 16 and stays at factory, while the table on the next line is still
    // taken.
    const FirmwareState otherBlockOnly{kOther.block, kFactory.effectTable};
    const StateText texts[] = {
        {"empty", "", kFactory},
        {"comments, blanks, CRLF, case, spaces",
         "# emulator\r\n\r\n  BLOCK = 0F0F4F15 BC2C2C3E \r\nTable=0102030405060708\r\n", kOther},
        {"block only", "block=0f0f4f15bc2c2c3e", otherBlockOnly},
        {"too short keeps the fallback", "block=0f0f4f15bc2c2c3\ntable=0102030405060708", {kFactory.block, kOther.effectTable}},
        {"not hex keeps the fallback", "block=0f0f4f15bc2c2cxx", kFactory},
        {"unknown keys and lines without '='", "colour=blue\nnonsense\nblock=0f0f4f15bc2c2c3e", otherBlockOnly},
        {"later line wins", "block=00008080adbd2dfd\nblock=0f0f4f15bc2c2c3e", otherBlockOnly},
    };
    for (const StateText& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(parseFirmwareState(t.text, kFactory), t.expected);
    }
}

TEST(FirmwareStateFileIo, SavedStateLoadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("emulator.state"));
    ASSERT_TRUE(saveFirmwareState(path, kOther));
    // Starts from the other state, so equality below can only come from the file.
    FirmwareState loaded = kFactory;
    ASSERT_TRUE(loadFirmwareState(path, loaded));
    EXPECT_EQ(loaded, kOther);
    // Nothing but the file itself is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("emulator.state")});
}

TEST(FirmwareStateFileIo, MissingFileLeavesTheStateAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FirmwareState state = kOther;
    EXPECT_FALSE(loadFirmwareState(dir.filePath(QStringLiteral("absent")), state));
    // A failed load must not reset the state to factory either; the caller keeps what it had.
    EXPECT_EQ(state, kOther);
}

TEST(FirmwareStateFileIo, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(saveFirmwareState(dir.filePath(QStringLiteral("no/such/folder/state")), kOther));
    // Neither the folders of the path nor a temporary file may appear.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The state file's path comes from the command line: as root, --simulate=/dev/zero once turned
// the device node into a regular file. Only a regular file, or nothing, is ever written over.
TEST(FirmwareStateFileIo, OnlyARegularFileIsReplacedAndANewOneIsPrivate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A link to the FIFO, so that no test ever risks a real device node.
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("to-fifo")));
    ASSERT_EQ(::symlink(fifo.constData(), link.constData()), 0);

    for (const QByteArray& path : {fifo, QFile::encodeName(dir.filePath(QStringLiteral("folder"))), link}) {
        SCOPED_TRACE(path.constData());
        EXPECT_FALSE(saveFirmwareState(QFile::decodeName(path), kOther));
    }
    struct stat info {};
    // lstat does not follow links, so it shows what now stands at this name itself.
    ASSERT_EQ(::lstat(fifo.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // QDir leaves out FIFOs unless System is given. The full list also shows that no name was lost
    // and no temporary file was left by the refused saves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("fifo"), QStringLiteral("folder"), QStringLiteral("to-fifo")}));

    // With mask 022 an ordinary new file would get 0644, so the 0600 below must come from the save
    // itself.
    const mode_t oldMask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("emulator.state"));
    // The result is kept and asserted only after the old mask is back; a failing ASSERT returns at
    // once and would leave the mask changed for later tests.
    const bool saved = saveFirmwareState(fresh, kOther);
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// Without the fix the load blocks in open() for ever (ctest's time-out then fails it).
TEST(FirmwareStateFileIo, AFifoIsNotReadAndLeavesTheStateAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("state"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FirmwareState state = kOther;
    EXPECT_FALSE(loadFirmwareState(fifo, state));
    EXPECT_EQ(state, kOther);
}

TEST(FirmwareStateFileIo, AWriteProtectedStateFileStaysAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("emulator.state"));
    ASSERT_TRUE(saveFirmwareState(path, kFactory));
    // Only the file is made read-only; its folder stays writable, so a replacement by rename would
    // still be possible. The save therefore has to respect the mode of the file itself.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_FALSE(saveFirmwareState(path, kOther));
    // Starts as the state that was refused, so the factory values below must have come from the
    // file.
    FirmwareState loaded = kOther;
    ASSERT_TRUE(loadFirmwareState(path, loaded));
    EXPECT_EQ(loaded, kFactory);
}

}  // namespace
}  // namespace pavona
