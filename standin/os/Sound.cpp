// The sound manager of the stand-in OS on Kez's sound entries: tones of the sound command (443)
// through Kez's tone generator, sampled streams (835-843, 852, 853) as mixer streams of Kez's
// sound device fed by the application's callback, and standard MIDI files (446) handed to Kez's
// player, which checks them. Without Kez there is no sound device: the calls answer 0x080A.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "common/FourCC.h"
#include "common/HostThreads.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrBadParam = 0x0801, kErrBadChannel = 0x0802, kErrMemory = 0x0803, kErrNotEnabled = 0x080A,
                   kErrBadStream = 0x080B;

template <typename Sig>
Sig* Kez(uint16_t slot) {
    ModuleProc* table = KezTable();
    return table ? reinterpret_cast<Sig*>(table[slot]) : nullptr;
}
template <typename Sig>
Sig* Sys(uint16_t slot) {
    return reinterpret_cast<Sig*>(SystemTable()[slot]);
}
template <typename... A>
void Trace(const char* format, A... args) {
    Sys<syssig::SysTrace>(sysslot::SysTrace)(0, format, args...);
}

using PlayToneProc = kezsig::HALSoundPlayTone;
using ToneStopProc = kezsig::HALSoundToneStop;
using OpenProc = kezsig::HALSoundOpen;
using CloseProc = kezsig::HALSoundClose;
using WriteProc = kezsig::HALSoundWrite;
using IoctlProc = kezsig::HALSoundIoctl;
using PlaySmfProc = kezsig::HALPlaySmf;

// ---- the sound command ----

// The native sound command: command, a reserved byte, then three parameters.
struct SndCommand {
    uint8_t cmd;
    uint8_t reserved;
    uint32_t param1;
    uint16_t param2;
    uint16_t param3;
};
static_assert(sizeof(SndCommand) == 12 && offsetof(SndCommand, param1) == 4 && offsetof(SndCommand, param2) == 8);

enum : uint8_t { kCmdFreqDurationAmp = 1, kCmdNoteOn = 2, kCmdFrqOn = 3, kCmdQuiet = 4 };
constexpr uint16_t kMaxAmplitude = 64;

// The frequency of a MIDI key in Hz (key 69 is 440 Hz), from a table of one octave.
uint32_t KeyFrequency(uint32_t key) {
    static constexpr uint32_t kOctave[12] = {26163, 27718, 29366, 31113, 32963, 34923,
                                             36999, 39200, 41530, 44000, 46616, 49388};  // C4..B4, in 1/100 Hz
    const int32_t octave = static_cast<int32_t>(key / 12) - 5;
    uint32_t f = kOctave[key % 12];
    for (int32_t i = 0; i < octave; ++i) f *= 2;
    for (int32_t i = 0; i > octave; --i) f /= 2;
    return (f + 50) / 100;
}

// Plays a tone of the command on Kez's tone generator; the frequency-duration-amplitude command
// waits until its tone has played, as it does on the device, unless the caller asks not to wait.
uint16_t StandinSndDoCmd(void* channel, void* record, uint8_t noWait) {
    auto* command = static_cast<SndCommand*>(record);
    if (channel) return kErrBadChannel;
    if (!command) return kErrBadParam;
    auto play = Kez<PlayToneProc>(kezslot::HALSoundPlayTone);
    auto stop = Kez<ToneStopProc>(kezslot::HALSoundToneStop);
    if (!play || !stop) return kErrNotEnabled;
    uint32_t frequency = command->param1;
    uint16_t amplitude = command->param3;
    const int32_t duration = command->param2;
    switch (command->cmd) {
        case kCmdQuiet:
            return stop();
        case kCmdNoteOn:
            if (command->param1 > 127 || command->param3 > 127) return kErrBadParam;
            frequency = KeyFrequency(command->param1);
            amplitude = static_cast<uint16_t>(command->param3 * kMaxAmplitude / 127);
            break;
        case kCmdFreqDurationAmp:
        case kCmdFrqOn:
            break;
        default:
            return kErrBadParam;
    }
    if (amplitude > kMaxAmplitude) amplitude = kMaxAmplitude;
    if (duration == 0 || amplitude == 0) return 0;
    if (const uint16_t err = play(frequency, amplitude, duration)) return err;
    if (command->cmd == kCmdFreqDurationAmp && !noWait)
        std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndDoCmd, StandinSndDoCmd)

// ---- standard MIDI files ----

// The channel, the command and the data go to Kez's player, which checks them; the options, the
// channel range and the callbacks are handed on unchanged, as untyped pointers: callers pass
// their records of those layouts through them.
uint16_t StandinSndPlaySmf(void* channel, uint8_t command, uint8_t* data, void* options, void* range,
                           void* callbacks, uint8_t noWait) {
    auto play = Kez<PlaySmfProc>(kezslot::HALPlaySmf);
    if (!play) return kErrNotEnabled;
    auto word = [](void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    return play(word(channel), command, data, word(options), word(range), word(callbacks), noWait);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndPlaySmf, StandinSndPlaySmf)

// The default volumes (444, 449): alarms, system sounds and the master volume, 0 to the full
// amplitude.
struct DefaultVolumes {
    std::mutex mutex;
    uint16_t alarm = kMaxAmplitude, system = kMaxAmplitude, master = kMaxAmplitude;
};
DefaultVolumes& Volumes() {
    static DefaultVolumes volumes;
    return volumes;
}

void StandinSndGetDefaultVolume(uint16_t* alarm, uint16_t* system, uint16_t* master) {
    auto& v = Volumes();
    std::lock_guard lock(v.mutex);
    if (alarm) *alarm = v.alarm;
    if (system) *system = v.system;
    if (master) *master = v.master;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndGetDefaultVolume, StandinSndGetDefaultVolume)

// Sets each volume given; beyond the full amplitude is the full amplitude.
void StandinSndSetDefaultVolume(uint16_t* alarm, uint16_t* system, uint16_t* master) {
    auto& v = Volumes();
    std::lock_guard lock(v.mutex);
    auto clamp = [](uint16_t value) { return value > kMaxAmplitude ? kMaxAmplitude : value; };
    if (alarm) v.alarm = clamp(*alarm);
    if (system) v.system = clamp(*system);
    if (master) v.master = clamp(*master);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndSetDefaultVolume, StandinSndSetDefaultVolume)

// The volume a selector names: an amplitude of its own (0 to the full one), or (-1, -2, -3) the
// default volume of system sounds, of alarms or of games (the system's).
uint16_t VolumeOf(int16_t selector) {
    auto& v = Volumes();
    std::lock_guard lock(v.mutex);
    if (selector >= 0) return static_cast<uint16_t>(selector > kMaxAmplitude ? kMaxAmplitude : selector);
    return selector == -2 ? v.alarm : v.system;
}

// Plays a standard MIDI file kept as a resource of the open databases, waiting for its end.
uint16_t StandinSndPlaySmfResource(uint32_t type, int16_t id, uint8_t volumeSelector) {
    void* h = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, type, static_cast<uint16_t>(id));
    if (!h) return kErrBadParam;
    auto* data = static_cast<uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
    struct {
        uint32_t startMs, endMs;
        uint16_t amplitude;
        uint8_t interruptible, reserved1;
        uint32_t reserved;
    } options{0, 0xFFFFFFFF, VolumeOf(static_cast<int8_t>(volumeSelector)), 1, 0, 0};
    const uint16_t err = StandinSndPlaySmf(nullptr, 1, data, &options, nullptr, nullptr, 0);
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    OsCall<syssig::DmReleaseResource>(sysslot::DmReleaseResource, h);
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndPlaySmfResource, StandinSndPlaySmfResource)

// The MIDI records ('PMrc' records of databases of type 'smfr', of one creator or any) as a handle
// of entries: the name (32 bytes, cut to fit and ended), the record's unique id and the database.
// Only the first such database unless `multipleDatabases`; answers whether any record was found.
constexpr size_t kMidiEntryBytes = 40, kMidiNameBytes = 32, kMidiHeaderBytes = 6;
uint8_t StandinSndCreateMidiList(uint32_t creator, uint8_t multipleDatabases, uint16_t* count, void** list) {
    if (count) *count = 0;
    if (list) *list = nullptr;
    if (!count || !list) return 0;
    std::vector<uint32_t> databases;
    FindDatabaseID([&](const DatabaseEntry& db) {
        if (db.type == FourCC("smfr") && (creator == 0 || db.creator == creator)) databases.push_back(db.id);
        return !multipleDatabases && !databases.empty();
    });
    std::vector<uint8_t> entries;
    for (uint32_t id : databases) {
        const uint32_t ref = OsCall<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, id, uint16_t{1});
        if (!ref) continue;
        const uint16_t records = OsCall<uint16_t(uint32_t)>(sysslot::DmNumRecords, ref);
        for (uint16_t i = 0; i < records; ++i) {
            void* h = reinterpret_cast<void*>(
                static_cast<uintptr_t>(OsCall<uint32_t(uint32_t, uint16_t)>(sysslot::DmQueryRecord, ref, i)));
            if (!h) continue;
            const uint32_t size = OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h);
            const auto* p = static_cast<const uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
            if (p && size >= kMidiHeaderBytes && std::memcmp(p, "PMrc", 4) == 0) {
                uint8_t entry[kMidiEntryBytes] = {};
                const size_t end = std::min<size_t>(p[4], size);  // the name lies before the data
                for (size_t k = kMidiHeaderBytes, n = 0; k < end && p[k] && n < kMidiNameBytes - 1; ++k, ++n)
                    entry[n] = p[k];
                uint32_t uniqueID = 0;
                OsCall<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*, uint32_t*)>(
                    sysslot::DmRecordInfo, ref, i, nullptr, &uniqueID, nullptr);
                std::memcpy(entry + 32, &uniqueID, 4);
                const uint32_t localID = LocalIDFromStoreID(id);  // as the application finds it
                std::memcpy(entry + 36, &localID, 4);
                entries.insert(entries.end(), entry, entry + kMidiEntryBytes);
            }
            if (p) OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
        }
        OsCall<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref);
    }
    if (entries.empty()) return 0;
    void* h = OsCall<syssig::MemHandleNew>(sysslot::MemHandleNew, static_cast<uint32_t>(entries.size()));
    if (!h) return 0;
    std::memcpy(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h), entries.data(), entries.size());
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    *count = static_cast<uint16_t>(entries.size() / kMidiEntryBytes);
    *list = h;
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndCreateMidiList, StandinSndCreateMidiList)

// ---- sampled streams ----

using StreamProc = uint16_t(void* userData, uint32_t stream, void* buffer, uint32_t frames);
using StreamExtProc = uint16_t(void* userData, uint32_t stream, void* buffer, uint32_t* bytes);

enum : uint8_t { kModeInput = 0, kModeOutput = 1 };
constexpr uint32_t kStreams = 16, kFirstStreamId = 0x5100;
constexpr uint32_t kIoctlSetFormat = 0, kIoctlSetVolume = 1, kIoctlSetPan = 3;
constexpr uint32_t kDefaultFrames = 4096, kMostBytes = 65536;

// The format record of Kez's SETFORMAT.
struct HALSoundFormat {
    uint32_t rate;
    uint32_t encoding;
    uint16_t sampleType;
    uint8_t layout;
};

// One output stream: a mixer stream of Kez's device and the thread that asks the application's
// callback for each buffer and writes it there. The thread keeps the stream alive while it runs.
struct Stream {
    uint32_t id = 0;
    uint32_t cookie = 0;
    bool extended = false;
    void* procedure = nullptr;
    void* userData = nullptr;
    uint32_t frameBytes = 0, frames = 0;
    int32_t volume = 1024, pan = 0;
    void* buffer = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, paused = false, deleted = false, threadRuns = false;
    std::thread::id calling;  // the stream's thread while it runs the callback
};

struct Streams {
    std::mutex mutex;
    std::shared_ptr<Stream> table[kStreams];
};
Streams& S() {
    static Streams s;
    return s;
}

std::shared_ptr<Stream> Find(uint32_t id) {
    if (id < kFirstStreamId || id >= kFirstStreamId + kStreams) return nullptr;
    std::lock_guard lock(S().mutex);
    return S().table[id - kFirstStreamId];
}

void Release(Stream& stream) {
    if (auto close = Kez<CloseProc>(kezslot::HALSoundClose)) close(stream.cookie);
    if (stream.buffer) Sys<syssig::MemChunkFree>(sysslot::MemChunkFree)(stream.buffer);
    stream.buffer = nullptr;
}

std::atomic<uint32_t> gStreamThreads{0};

// The stream's thread: while started, one buffer from the callback, then into the mixer (which
// waits for room). A callback's error ends the playing; the stream can be started again.
void Play(std::shared_ptr<Stream> stream) {
    struct Counted {
        Counted() { ++gStreamThreads; }
        ~Counted() { --gStreamThreads; }
    } counted;
    auto write = Kez<WriteProc>(kezslot::HALSoundWrite);
    for (;;) {
        {
            std::unique_lock lock(stream->mutex);
            stream->changed.wait(lock, [&] { return stream->deleted || (stream->running && !stream->paused); });
            if (stream->deleted) break;
            stream->calling = std::this_thread::get_id();
        }
        uint32_t bytes = stream->frames * stream->frameBytes;
        uint16_t err;
        if (stream->extended)
            err = reinterpret_cast<StreamExtProc*>(stream->procedure)(stream->userData, stream->id, stream->buffer,
                                                                      &bytes);
        else
            err = reinterpret_cast<StreamProc*>(stream->procedure)(stream->userData, stream->id, stream->buffer,
                                                                   stream->frames);
        if (bytes > stream->frames * stream->frameBytes) bytes = stream->frames * stream->frameBytes;
        {
            std::lock_guard lock(stream->mutex);
            stream->calling = {};
            stream->changed.notify_all();
            if (stream->deleted) break;
            if (err) {
                Trace("standin/os: sound stream 0x%lx: its callback answered 0x%x, the stream stops",
                      static_cast<unsigned long>(stream->id), err);
                stream->running = false;
                continue;
            }
        }
        uint16_t status = 0;
        if (write && bytes) write(stream->cookie, stream->buffer, bytes - bytes % stream->frameBytes, &status);
    }
    std::lock_guard lock(stream->mutex);
    stream->threadRuns = false;
    Release(*stream);
}

// Sample types that Kez's mixer plays: signed 8-bit, unsigned 8-bit, 16-bit of either order
// (the 16-bit type of the host's own order is the little-endian one).
bool Playable(uint16_t type) { return type == 0x01 || type == 0x11 || type == 0x02 || type == 0x12; }

uint16_t Create(uint32_t* id, uint8_t mode, uint32_t rate, uint16_t type, uint8_t width, void* procedure,
                void* userData, uint32_t frames, bool extended) {
    if (id) *id = 0;
    if (!id || !procedure || rate == 0 || rate > 96000 || width > 1) return kErrBadParam;
    if (mode != kModeOutput) {
        Trace("standin/os: sound streams record nothing here: an input stream is refused (0x%x)", kErrBadParam);
        return kErrBadParam;
    }
    if (!Playable(type)) return kErrBadParam;
    auto open = Kez<OpenProc>(kezslot::HALSoundOpen);
    auto ioctl = Kez<IoctlProc>(kezslot::HALSoundIoctl);
    if (!open || !ioctl) return kErrNotEnabled;

    auto stream = std::make_shared<Stream>();
    stream->extended = extended;
    stream->procedure = procedure;
    stream->userData = userData;
    stream->frameBytes = (type & 0x0F) * (width ? 2u : 1u);
    if (frames == 0) frames = kDefaultFrames;
    if (extended) frames /= stream->frameBytes;  // the extended form counts bytes
    if (frames == 0) frames = 1;
    if (frames * stream->frameBytes > kMostBytes) frames = kMostBytes / stream->frameBytes;
    stream->frames = frames;
    // The application's callback writes into the buffer: it lies in the OS's memory.
    stream->buffer = Sys<syssig::MemPtrNew>(sysslot::MemPtrNew)(frames * stream->frameBytes);
    if (!stream->buffer) return kErrMemory;
    Sys<syssig::MemPtrSetOwner>(sysslot::MemPtrSetOwner)(stream->buffer, uint16_t{0});

    uint16_t status = 0;
    const uint32_t cookie = open("mixer", 0, &status);
    if (status || cookie == 0 || cookie == 0xFFFFFFFF) {
        Sys<syssig::MemChunkFree>(sysslot::MemChunkFree)(stream->buffer);
        return status ? status : kErrMemory;
    }
    stream->cookie = cookie;
    HALSoundFormat format{rate, 0, type, width};
    if (const uint16_t err = ioctl(cookie, kIoctlSetFormat, &format)) {
        Release(*stream);
        return err;
    }
    std::lock_guard lock(S().mutex);
    for (uint32_t i = 0; i < kStreams; ++i) {
        if (S().table[i]) continue;
        stream->id = kFirstStreamId + i;
        S().table[i] = stream;
        stream->threadRuns = true;
        if (!StartDetachedThread([stream] { Play(stream); })) {
            // The host refused the stream's thread: no stream, and the caller is told so.
            stream->threadRuns = false;
            S().table[i] = nullptr;
            break;
        }
        *id = stream->id;
        return 0;
    }
    Release(*stream);
    return kErrMemory;
}

uint16_t StandinSndStreamCreate(uint32_t* id, uint8_t mode, uint32_t rate, uint16_t type, uint8_t width,
                                void* procedure, void* userData, uint32_t frames, uint8_t) {
    return Create(id, mode, rate, type, width, procedure, userData, frames, false);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamCreate, StandinSndStreamCreate)

// The extended form's format must be plain PCM (0); its buffer size is in bytes.
uint16_t StandinSndStreamCreateExtended(uint32_t* id, uint8_t mode, uint32_t rate, uint16_t type, uint8_t width,
                                        void* procedure, void* userData, uint32_t bytes, uint32_t format,
                                        uint8_t) {
    if (format != 0) return kErrBadParam;
    return Create(id, mode, rate, type, width, procedure, userData, bytes, true);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamCreateExtended, StandinSndStreamCreateExtended)

// Changes a stream's state under its lock; unknown streams answer 0x080B.
template <typename F>
uint16_t Change(uint32_t id, F change) {
    std::shared_ptr<Stream> stream = Find(id);
    if (!stream) return kErrBadStream;
    std::lock_guard lock(stream->mutex);
    change(*stream);
    stream->changed.notify_all();
    return 0;
}

// Once deleting returns, the callback does not run and is not called again: a call under way on
// the stream's thread is waited for (unless the callback itself deletes its stream), so that the
// code it names may go. The thread ends at its next step and closes the mixer stream.
void Delete(Stream& stream) {
    std::unique_lock lock(stream.mutex);
    stream.deleted = true;
    stream.changed.notify_all();
    const auto self = std::this_thread::get_id();
    stream.changed.wait(lock, [&] { return stream.calling == std::thread::id{} || stream.calling == self; });
}

uint16_t StandinSndStreamDelete(uint32_t id) {
    std::shared_ptr<Stream> stream = Find(id);
    if (!stream) return kErrBadStream;
    {
        std::lock_guard lock(S().mutex);
        S().table[id - kFirstStreamId] = nullptr;
    }
    Delete(*stream);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamDelete, StandinSndStreamDelete)

uint16_t StandinSndStreamStart(uint32_t id) {
    return Change(id, [](Stream& s) { s.running = true, s.paused = false; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamStart, StandinSndStreamStart)

uint16_t StandinSndStreamPause(uint32_t id, uint8_t pause) {
    return Change(id, [&](Stream& s) { s.paused = pause != 0; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamPause, StandinSndStreamPause)

uint16_t StandinSndStreamStop(uint32_t id) {
    return Change(id, [](Stream& s) { s.running = false; });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamStop, StandinSndStreamStop)

// Volume 1024 is unity (at most 32767, negative values are refused); pan runs from -1024 (left)
// to 1024 (right). Both go to the mixer stream at once.
uint16_t SetLevel(uint32_t id, int32_t value, bool pan) {
    if (pan ? (value < -1024 || value > 1024) : (value < 0 || value > 32767)) return kErrBadParam;
    auto ioctl = Kez<IoctlProc>(kezslot::HALSoundIoctl);
    std::shared_ptr<Stream> stream = Find(id);
    if (!stream) return kErrBadStream;
    if (!ioctl) return kErrNotEnabled;
    std::lock_guard lock(stream->mutex);
    int16_t word = static_cast<int16_t>(value);
    if (const uint16_t err = ioctl(stream->cookie, pan ? kIoctlSetPan : kIoctlSetVolume, &word)) return err;
    (pan ? stream->pan : stream->volume) = value;
    return 0;
}
uint16_t GetLevel(uint32_t id, uint32_t* value, bool pan) {
    if (!value) return kErrBadParam;
    std::shared_ptr<Stream> stream = Find(id);
    if (!stream) return kErrBadStream;
    std::lock_guard lock(stream->mutex);
    *value = static_cast<uint32_t>(pan ? stream->pan : stream->volume);
    return 0;
}
uint16_t StandinSndStreamSetVolume(uint32_t id, int32_t volume) { return SetLevel(id, volume, false); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamSetVolume, StandinSndStreamSetVolume)
uint16_t StandinSndStreamGetVolume(uint32_t id, uint32_t* volume) { return GetLevel(id, volume, false); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamGetVolume, StandinSndStreamGetVolume)
uint16_t StandinSndStreamSetPan(uint32_t id, int32_t pan) { return SetLevel(id, pan, true); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamSetPan, StandinSndStreamSetPan)
uint16_t StandinSndStreamGetPan(uint32_t id, uint32_t* pan) { return GetLevel(id, pan, true); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamGetPan, StandinSndStreamGetPan)

// The device has no controls of its own: a known stream answers 0x0801 with a trace line.
uint16_t StandinSndStreamDeviceControl(uint32_t id, int32_t command, void*, int32_t) {
    if (!Find(id)) return kErrBadStream;
    Trace("standin/os: sound stream device control %ld is not supported (0x%x)", static_cast<long>(command),
          kErrBadParam);
    return kErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndStreamDeviceControl, StandinSndStreamDeviceControl)

// ---- sampled sounds ----

// A sampled sound resource: a RIFF file of PCM samples (8-bit unsigned or 16-bit little-endian,
// mono or stereo) at any rate the mixer takes.
struct Sampled {
    uint32_t rate = 0;
    uint16_t sampleType = 0;  // 17: unsigned 8-bit, 18: 16-bit little-endian
    uint8_t layout = 0;       // 0 mono, 1 stereo
    std::vector<uint8_t> data;
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads the file in the `size` bytes at `p`. False for what is not such a file or does not fit.
bool ParseSampled(const uint8_t* p, uint32_t size, Sampled* out) {
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
    const uint32_t riffEnd = Le32(p + 4) > size - 8 ? size : Le32(p + 4) + 8;
    bool haveFormat = false;
    uint16_t bits = 0, channels = 0;
    for (uint32_t at = 12; at + 8 <= riffEnd;) {
        const uint32_t length = Le32(p + at + 4);
        if (length > riffEnd - at - 8) return false;
        const uint8_t* chunk = p + at + 8;
        if (std::memcmp(p + at, "fmt ", 4) == 0 && length >= 16) {
            if (Le16(chunk) != 1) return false;  // PCM only
            channels = Le16(chunk + 2);
            out->rate = Le32(chunk + 4);
            bits = Le16(chunk + 14);
            haveFormat = true;
        } else if (std::memcmp(p + at, "data", 4) == 0 && haveFormat) {
            if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || out->rate == 0 || out->rate > 96000)
                return false;
            out->sampleType = bits == 8 ? 17 : 18;
            out->layout = static_cast<uint8_t>(channels - 1);
            const uint32_t frame = channels * bits / 8u;
            out->data.assign(chunk, chunk + (length - length % frame));
            return true;
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

constexpr int32_t kUnityGain = 1024;

// Scales the samples to `gain` (of kUnityGain).
void Scale(Sampled* sound, int32_t gain) {
    if (gain >= kUnityGain) return;
    auto& d = sound->data;
    if (sound->sampleType == 17) {
        for (uint8_t& b : d) b = static_cast<uint8_t>(128 + (static_cast<int32_t>(b) - 128) * gain / kUnityGain);
        return;
    }
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        const auto v = static_cast<int16_t>(Le16(&d[i]));
        const auto w = static_cast<uint16_t>(static_cast<int16_t>(v * gain / kUnityGain));
        d[i] = static_cast<uint8_t>(w);
        d[i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

// Plays the sound through one mixer stream of Kez's device, to its end.
uint16_t PlaySampled(const Sampled& sound) {
    auto open = Kez<OpenProc>(kezslot::HALSoundOpen);
    auto ioctl = Kez<IoctlProc>(kezslot::HALSoundIoctl);
    auto write = Kez<WriteProc>(kezslot::HALSoundWrite);
    auto close = Kez<CloseProc>(kezslot::HALSoundClose);
    if (!open || !ioctl || !write || !close) return kErrNotEnabled;
    uint16_t status = 0;
    const uint32_t cookie = open("mixer", 0, &status);
    if (status || cookie == 0 || cookie == 0xFFFFFFFF) return status ? status : kErrNotEnabled;
    HALSoundFormat format{sound.rate, 0, sound.sampleType, sound.layout};
    uint16_t err = ioctl(cookie, kIoctlSetFormat, &format);
    for (size_t at = 0; !err && at < sound.data.size(); at += kMostBytes) {
        const auto bytes = static_cast<uint32_t>(std::min<size_t>(kMostBytes, sound.data.size() - at));
        write(cookie, sound.data.data() + at, bytes, &err);
    }
    close(cookie);
    return err;
}

// Plays a sampled sound resource at a volume (of the unity gain 1024; negative: the system sounds'
// default), waiting for its end unless `flags` asks for it to play on its own (bit 0).
constexpr uint32_t kSndFlagAsync = 0x01;
uint16_t StandinSndPlayResource(void* resource, int32_t volume, uint32_t flags) {
    if (!resource) return kErrBadParam;
    // The bytes the resource can hold: its chunk's, or those up to the end of the heap it lies in.
    uint32_t size = OsCall<syssig::MemPtrSize>(sysslot::MemPtrSize, resource);
    if (!size) size = HeapAreaSize(resource);
    Sampled sound;
    if (!ParseSampled(static_cast<const uint8_t*>(resource), size, &sound)) return kErrBadParam;
    if (!Kez<OpenProc>(kezslot::HALSoundOpen)) return kErrNotEnabled;
    if (volume < 0) volume = VolumeOf(-1) * kUnityGain / kMaxAmplitude;
    Scale(&sound, std::min(volume, kUnityGain));
    if (!(flags & kSndFlagAsync)) return PlaySampled(sound);
    // Without a thread of its own (the host refused one) the sound plays before the call answers.
    auto shared = std::make_shared<Sampled>(std::move(sound));
    if (!StartDetachedThread([shared] { PlaySampled(*shared); })) return PlaySampled(*shared);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SndPlayResource, StandinSndPlayResource)

}  // namespace

uint32_t SoundStreamThreads() { return gStreamThreads.load(); }

// Each boot starts without streams: those of the last one name callbacks of applications that
// its reset ended. Their threads end as a deleted stream's do.
void ResetSoundStreams() {
    std::shared_ptr<Stream> streams[kStreams];
    {
        std::lock_guard lock(S().mutex);
        std::move(std::begin(S().table), std::end(S().table), streams);
    }
    for (const std::shared_ptr<Stream>& stream : streams)
        if (stream) Delete(*stream);
}

void ResetSoundVolumes() {
    auto& v = Volumes();
    std::lock_guard lock(v.mutex);
    v.alarm = v.system = v.master = kMaxAmplitude;
}

}  // namespace vantor::os
