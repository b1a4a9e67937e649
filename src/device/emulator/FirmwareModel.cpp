/*
 * Answers command reports and knob turns from an in-memory copy of the device's settings. A valid
 * command changes or reads the packed voice block, the effect table or a register, and
 * makeDeviceReport() builds the reply. The effect volume lives both in the block and in the table,
 * so commands and knobs that change the effect type or the table call syncEffectVolume()
 * afterwards, while a register write or knob turn of the volume stores it in both places.
 */
#include "device/emulator/FirmwareModel.h"

#include <algorithm>

namespace pavona {

namespace {

// Host -> device report layout (as the transport builds it).
constexpr std::size_t kOutCommand = 2;
constexpr std::size_t kOutMarkerHigh = 5;
constexpr std::size_t kOutMarkerLow = 6;
constexpr std::size_t kOutData = 7;
constexpr std::size_t kOutCheck = 15;
constexpr std::uint8_t kMarkerHigh = 0x0C;
constexpr std::uint8_t kMarkerLow = 0x45;

// Device -> host report layout.
constexpr std::size_t kInCode = 1;
constexpr std::size_t kInFirstData = 2;
constexpr std::size_t kInMoreData = 7;
constexpr std::size_t kInCheck = 14;

// Commands and their answers.
constexpr std::uint8_t kVoiceBlockCommand = 0x60;
constexpr std::uint8_t kRegisterCommand = 0x6E;
constexpr std::uint8_t kEffectTableCommand = 0x7D;
constexpr std::uint8_t kReadCommand = 0x41;
constexpr std::uint8_t kReadVoiceBlock = 0x01;  // sub-code; the reply code equals it
constexpr std::uint8_t kAckBit = 0x80;
constexpr std::uint8_t kStateReport = 0x42;
constexpr std::uint8_t kKeyReport = 0x6F;

// Data of command 0x6E: 00 04 reg value = register write, 00 02 01 v = host notice.
constexpr std::uint8_t kRegisterWrite = 0x04;
constexpr std::uint8_t kHostNotice = 0x02;
constexpr std::uint8_t kHostNoticeTag = 0x01;

// Registers.
constexpr std::uint8_t kRegMonitorVolume = 0xC0;
constexpr std::uint8_t kRegMusicVolume = 0xC1;
constexpr std::uint8_t kRegRecordVolume = 0xC2;
constexpr std::uint8_t kRegEffectVolume = 0xC4;
constexpr std::uint8_t kRegEffectType = 0xA1;
constexpr std::uint8_t kRegDuckingSpeed = 0xE1;
constexpr std::uint8_t kRegDuckingThreshold = 0xE2;
constexpr std::uint8_t kRegDuckingLevel = 0xE3;

// A field of the voice block: bits shift..shift+width-1 of one byte.
struct Field {
    std::size_t byte;
    unsigned shift;
    unsigned width;
};
// The fields marked "- 1" are stored one lower than shown, so that effect types 1 to 16 fit in
// four bits as 0 to 15 and ducking values 1 to 8 in three bits as 0 to 7.
constexpr Field kEffectType{3, 0, 4};  // type - 1
constexpr Field kMonitorVolume{4, 0, 4};
constexpr Field kWorkMode{4, 4, 3};
constexpr Field kRecordVolume{5, 0, 4};
constexpr Field kDuckingSpeed{5, 4, 3};  // speed - 1
constexpr Field kEffectVolume{6, 0, 4};
constexpr Field kDuckingThreshold{6, 4, 3};  // threshold - 1
constexpr Field kMusicVolume{7, 0, 4};
constexpr Field kDuckingLevel{7, 4, 3};  // level - 1

constexpr unsigned maxOf(Field field) { return (1u << field.width) - 1u; }

unsigned getField(const BlockBytes& block, Field field)
{
    return (static_cast<unsigned>(block[field.byte]) >> field.shift) & maxOf(field);
}

// Replaces one field and leaves the other bits of the byte alone. Work mode 1 in a byte 0xAD gives
// mask 0x70, bits 0x10 and the result 0x9D. Bits too high for the field are cut off rather than
// refused, so callers keep the value in range.
void setField(BlockBytes& block, Field field, unsigned value)
{
    const unsigned mask = maxOf(field) << field.shift;
    const unsigned bits = (value << field.shift) & mask;
    block[field.byte] = static_cast<std::uint8_t>((block[field.byte] & ~mask) | bits);
}

BlockBytes commandData(const Report& report)
{
    BlockBytes data{};
    std::copy_n(report.begin() + kOutData, data.size(), data.begin());
    return data;
}

// Reports the firmware rejects: wrong marker or check byte (this covers the zero report).
bool isValidCommandReport(const Report& report)
{
    if (report[kOutMarkerHigh] != kMarkerHigh || report[kOutMarkerLow] != kMarkerLow) return false;
    // The check byte is the complement of the low byte of the sum: command 0x41 with data 01 and
    // seven zeros sums to 0x42 and needs 0xBD.
    unsigned sum = report[kOutCommand];
    for (std::size_t i = 0; i < 8; ++i) sum += report[kOutData + i];
    return report[kOutCheck] == static_cast<std::uint8_t>(~sum & 0xFFu);
}

}  // namespace

FirmwareModel::FirmwareModel() : FirmwareModel(FirmwareState{kFactoryBlock, kFactoryEffectTable}) {}

FirmwareModel::FirmwareModel(const FirmwareState& state) : state_(state) {}

void FirmwareModel::resetToFactory()
{
    state_ = FirmwareState{kFactoryBlock, kFactoryEffectTable};
    otherRegisters_.fill(0);
    lastHostNotice_.reset();
}

// Data byte 0 sits apart from the rest, which starts at byte 7; the bytes between stay zero and
// are left out of the sum. The factory block under code 0x42 sums to 0x3D6, so its check byte is
// 0x29.
Report FirmwareModel::makeDeviceReport(std::uint8_t code, const BlockBytes& data)
{
    Report report{};
    report[kInCode] = code;
    report[kInFirstData] = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) report[kInMoreData + i - 1] = data[i];
    unsigned sum = report[kInCode] + report[kInFirstData];
    for (std::size_t i = 0; i < 7; ++i) sum += report[kInMoreData + i];
    report[kInCheck] = static_cast<std::uint8_t>(~sum & 0xFFu);
    return report;
}

Report FirmwareModel::keyReport(std::uint8_t kind, std::uint8_t b, std::uint8_t p)
{
    return makeDeviceReport(kKeyReport, BlockBytes{0x00, kind, b, p, 0, 0, 0, 0});
}

// A rejected report changes nothing and gets no answer. Writes are answered with the command code
// plus bit 7, such as 0x60 with 0xE0, while the read of the voice block answers with its sub-code
// 0x01.
std::optional<Report> FirmwareModel::handleOutputReport(const Report& report)
{
    if (!isValidCommandReport(report)) return std::nullopt;
    const BlockBytes data = commandData(report);
    switch (report[kOutCommand]) {
    case kVoiceBlockCommand: return handleVoiceBlock(data);
    case kRegisterCommand: return handleRegisterCommand(data);
    case kEffectTableCommand: return handleEffectTable(data);
    case kReadCommand:
        if (data[0] == kReadVoiceBlock) return makeDeviceReport(kReadVoiceBlock, state_.block);
        return std::nullopt;
    default: return std::nullopt;
    }
}

Report FirmwareModel::handleVoiceBlock(const BlockBytes& data)
{
    // Compared before the block is overwritten, since the old type is gone afterwards.
    const bool newEffectType = getField(data, kEffectType) != getField(state_.block, kEffectType);
    // The table is not touched here, so a volume sent with an unchanged type is forgotten once the
    // type changes.
    state_.block = data;
    // A new effect type brings its own stored volume; the host learns it from the reply's d6.
    // Otherwise the block's volume is the host's, as sent.
    if (newEffectType) syncEffectVolume();
    return makeDeviceReport(kVoiceBlockCommand | kAckBit, state_.block);
}

Report FirmwareModel::handleRegisterCommand(const BlockBytes& data)
{
    if (data[0] == 0x00 && data[1] == kRegisterWrite) {
        writeRegister(data[2], data[3]);
    } else if (data[0] == 0x00 && data[1] == kHostNotice && data[2] == kHostNoticeTag) {
        lastHostNotice_ = data[3];
    }
    // The reply echoes the request, not the resulting state, so it looks the same when a value was
    // out of range and ignored.
    return makeDeviceReport(kRegisterCommand | kAckBit, data);
}

Report FirmwareModel::handleEffectTable(const BlockBytes& data)
{
    state_.effectTable = data;
    syncEffectVolume();
    // Carries the table only; a changed effect volume in the block is not visible in this reply.
    return makeDeviceReport(kEffectTableCommand | kAckBit, state_.effectTable);
}

void FirmwareModel::writeRegister(std::uint8_t reg, std::uint8_t value)
{
    // Values outside a field's range leave the field alone; the write is acknowledged anyway.
    const bool volume = value <= 15;
    const bool oneToEight = value >= 1 && value <= 8;
    switch (reg) {
    case kRegMonitorVolume:
        if (volume) setField(state_.block, kMonitorVolume, value);
        break;
    case kRegMusicVolume:
        if (volume) setField(state_.block, kMusicVolume, value);
        break;
    case kRegRecordVolume:
        if (volume) setField(state_.block, kRecordVolume, value);
        break;
    case kRegEffectVolume:
        if (volume) {
            setField(state_.block, kEffectVolume, value);
            // Stored for the current type as well, or the next syncEffectVolume() would bring the
            // old volume back.
            setStoredEffectVolume(currentEffectType(), value);
        }
        break;
    case kRegEffectType:
        if (value >= 1 && value <= 16) {
            setField(state_.block, kEffectType, value - 1u);
            // Has to follow setField(), because it looks up the volume of the type now in the
            // block. Type 5 with the factory table gives 12.
            syncEffectVolume();
        }
        break;
    case kRegDuckingSpeed:
        if (oneToEight) setField(state_.block, kDuckingSpeed, value - 1u);
        break;
    case kRegDuckingThreshold:
        if (oneToEight) setField(state_.block, kDuckingThreshold, value - 1u);
        break;
    case kRegDuckingLevel:
        if (oneToEight) setField(state_.block, kDuckingLevel, value - 1u);
        break;
    // There is a slot for every possible register byte, so reg needs no range check.
    default: otherRegisters_[reg] = value; break;
    }
}

// Undoes the offset of the fields stored one lower: a ducking speed held as 7 in the block reads
// as 8.
std::uint8_t FirmwareModel::registerValue(std::uint8_t reg) const
{
    const BlockBytes& b = state_.block;
    switch (reg) {
    case kRegMonitorVolume: return static_cast<std::uint8_t>(getField(b, kMonitorVolume));
    case kRegMusicVolume: return static_cast<std::uint8_t>(getField(b, kMusicVolume));
    case kRegRecordVolume: return static_cast<std::uint8_t>(getField(b, kRecordVolume));
    case kRegEffectVolume: return static_cast<std::uint8_t>(getField(b, kEffectVolume));
    case kRegEffectType: return static_cast<std::uint8_t>(getField(b, kEffectType) + 1);
    case kRegDuckingSpeed: return static_cast<std::uint8_t>(getField(b, kDuckingSpeed) + 1);
    case kRegDuckingThreshold: return static_cast<std::uint8_t>(getField(b, kDuckingThreshold) + 1);
    case kRegDuckingLevel: return static_cast<std::uint8_t>(getField(b, kDuckingLevel) + 1);
    default: return otherRegisters_[reg];
    }
}

int FirmwareModel::currentEffectType() const
{
    return static_cast<int>(getField(state_.block, kEffectType)) + 1;
}

std::uint8_t FirmwareModel::storedEffectVolume(int type) const
{
    if (type < 1 || type > 16) return 0;
    // Two types share a byte, the odd one in the low half. Types 5 and 6 both use byte 2; with
    // 0xAC there they have volumes 12 and 10.
    const auto index = static_cast<std::size_t>((type - 1) / 2);
    const std::uint8_t byte = state_.effectTable[index];
    return static_cast<std::uint8_t>((type - 1) % 2 == 0 ? byte & 0x0F : byte >> 4);
}

void FirmwareModel::setStoredEffectVolume(int type, std::uint8_t volume)
{
    if (type < 1 || type > 16) return;
    const auto index = static_cast<std::size_t>((type - 1) / 2);
    std::uint8_t& byte = state_.effectTable[index];
    // The neighbour's half is kept: volume 5 for type 2 turns 0xC8 into 0x58.
    if ((type - 1) % 2 == 0) {
        byte = static_cast<std::uint8_t>((byte & 0xF0) | (volume & 0x0F));
    } else {
        byte = static_cast<std::uint8_t>((byte & 0x0F) | ((volume & 0x0F) << 4));
    }
}

void FirmwareModel::syncEffectVolume()
{
    setField(state_.block, kEffectVolume, storedEffectVolume(currentEffectType()));
}

Report FirmwareModel::turnKnob(Knob knob, int value)
{
    // A knob stops at its end instead of ignoring the value as writeRegister() does: a ducking
    // speed of 12 becomes 8 and is stored as 7.
    const auto clamped = [value](int low, int high) { return static_cast<unsigned>(std::clamp(value, low, high)); };
    BlockBytes& b = state_.block;
    switch (knob) {
    case Knob::MonitorVolume: setField(b, kMonitorVolume, clamped(0, 15)); break;
    case Knob::MusicVolume: setField(b, kMusicVolume, clamped(0, 15)); break;
    case Knob::RecordVolume: setField(b, kRecordVolume, clamped(0, 15)); break;
    case Knob::EffectType:
        setField(b, kEffectType, clamped(1, 16) - 1u);
        syncEffectVolume();
        break;
    case Knob::EffectVolume:
        setField(b, kEffectVolume, clamped(0, 15));
        setStoredEffectVolume(currentEffectType(), static_cast<std::uint8_t>(clamped(0, 15)));
        break;
    case Knob::DuckingSpeed: setField(b, kDuckingSpeed, clamped(1, 8) - 1u); break;
    case Knob::DuckingThreshold: setField(b, kDuckingThreshold, clamped(1, 8) - 1u); break;
    case Knob::DuckingLevel: setField(b, kDuckingLevel, clamped(1, 8) - 1u); break;
    // The field could hold up to 7, but the knob has only the positions 0 to 2.
    case Knob::WorkMode: setField(b, kWorkMode, clamped(0, 2)); break;
    }
    // Reports the whole block, so an effect volume changed along with the type reaches the host
    // too.
    return makeDeviceReport(kStateReport, state_.block);
}

}  // namespace pavona
