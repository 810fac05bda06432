// The sound device (export slots 181 to 187) on ALSA, and the tone generator and MIDI entry
// (101, 102, 189). One playback device at 44100 Hz, 16-bit stereo, is fed by a mixing thread that
// sums every open playback stream into 40 ms periods; recording opens a capture device in the
// format the OS asks for. Streams are named by cookies from a registry of 17 entries.
//
// The registry holds its channels by shared ownership, and the mixing thread makes each pass
// under the channel-list lock, so a stream closed meanwhile is never mixed from freed memory.
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/module/SystemCalls.h"
#include "kez/src/HALSoundMixer.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"
#include "kez/src/KezServices.h"
#include "kez/src/SoundUtils.h"

using namespace vantor;

namespace kez {
namespace {

constexpr uint16_t kZone = 0x0800;
constexpr const char* kSource = "Kez/Linux/HAL/Src/HALSound";
// 1764 frames make 40 ms at 44100 Hz. At 4 bytes per 16-bit stereo frame, one period is 7056
// bytes.
constexpr uint32_t kRate = 44100, kPeriodFrames = 1764, kPeriodBytes = kPeriodFrames * 4;
constexpr uint32_t kEntries = 17, kMaxMixerStreams = 16;
constexpr uint32_t kKindFree = 0, kKindMixer = 1, kKindCapture = 3;

// A cookie carries its slot index in the low 5 bits and random bits above them.
struct Entry {
    uint32_t cookie = 0;
    uint32_t kind = kKindFree;
    std::shared_ptr<Channel> channel;
    uint8_t* buffers = nullptr;  // ALLOCSTREAMBUFFERS: A, and B size + 4 bytes further
    uint32_t bufferSize = 0;
};

struct SoundState {
    std::mutex channels;  // the channel-list lock: open, close and the mixing pass
    Entry entries[kEntries];
    uint32_t generator = 0;
    uint32_t mixerStreams = 0;
    snd_pcm_t* playback = nullptr;
    snd_pcm_t* capture = nullptr;
    uint32_t captureFrameBytes = 0;
    uint32_t mixerTask = 0;  // the mixing task (an OS task of the sound utilities)
    bool hasMixer = false;
    std::atomic<bool> stopMixer{false};
    bool initialized = false;
};
SoundState gSound;

bool Disabled() { return (gHardwareInfo.flags & 0x1000) != 0; }

void Fatal(uint16_t line, const char* message) { sys::ErrDisplayFileLineMsg(kSource, line, message); }

// Indices 17 to 31 are rejected. A stale cookie for a reused slot fails the full-cookie comparison
// because the random bits differ.
Entry* Lookup(uint32_t cookie) {
    uint32_t index = cookie & 0x1F;
    if (index >= kEntries) return nullptr;
    Entry& e = gSound.entries[index];
    return e.kind != kKindFree && e.cookie == cookie ? &e : nullptr;
}

// Takes the first free slot and advances a linear congruential generator. For example, generator
// 0x12345678 in slot 3 gives (0x12345678 & 0x7FFFFFE0) + 3 = 0x12345663. Bit 31 is always clear,
// so a cookie never equals the 0xFFFFFFFF failure value. Returns null when all 17 slots are used.
Entry* Register(uint32_t kind) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        Entry& e = gSound.entries[i];
        if (e.kind != kKindFree) continue;
        gSound.generator = gSound.generator * 1664525u + 1013904223u;
        e = Entry{};
        e.kind = kind;
        e.cookie = (gSound.generator & 0x7FFFFFE0u) + i;
        return &e;
    }
    return nullptr;
}

// Any other holder of the shared channel keeps the object alive after Close. The slot becomes free
// and its cookie 0.
void Unregister(Entry* e) {
    if (e->channel) e->channel->Close();
    std::free(e->buffers);
    *e = Entry{};
}

// Opens an ALSA device for playback (no format) or recording (the OS's format).
snd_pcm_t* PrvOpenDevice(bool recording, const HALSoundFormat* format, uint32_t* frameBytes) {
    // The configured name, or "default", is copied into a buffer one byte longer than the field,
    // so the device name is always terminated.
    const char* name = gKez.config.soundDevice[0] ? gKez.config.soundDevice : "default";
    char device[sizeof gKez.config.soundDevice + 1];
    std::snprintf(device, sizeof device, "%s", name);
    KEZ_CALL(HALTrace, kZone, "PrvOpenDevice(): Device=\"%s\", direction=%s", device,
             recording ? "Recording" : "Playback");
    snd_pcm_t* pcm = nullptr;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    // step names the last stage tried, for the failure trace. err starts at -EINVAL so that
    // failures before the open report an invalid argument.
    const char* step = "params";
    int err = -EINVAL;
    snd_pcm_format_t sampleFormat = SND_PCM_FORMAT_S16_LE;
    unsigned channels = 2, rate = kRate;
    snd_pcm_uframes_t threshold = kPeriodFrames;
    // Recording maps sample types 1, 2, 17 and 18 to ALSA formats. Layout 0 is mono and 1 is
    // stereo; anything else is refused. Type 2 in stereo, for example, gives 2 * 2 = 4 frame
    // bytes. A threshold of 1 lets capture start and wake on a single frame.
    if (recording) {
        if (!format) goto fail;
        uint32_t bytes;
        switch (format->sampleType) {
        case 1: sampleFormat = SND_PCM_FORMAT_S8, bytes = 1; break;
        case 2: sampleFormat = SND_PCM_FORMAT_S16_BE, bytes = 2; break;
        case 17: sampleFormat = SND_PCM_FORMAT_U8, bytes = 1; break;
        case 18: sampleFormat = SND_PCM_FORMAT_S16_LE, bytes = 2; break;
        default: step = "format param"; goto fail;
        }
        if (format->layout > 1) {
            step = "width param";
            goto fail;
        }
        channels = format->layout + 1u;
        if (frameBytes) *frameBytes = bytes * channels;
        rate = format->rate;
        threshold = 1;
    }
    step = "open";
    if ((err = snd_pcm_open(&pcm, device, recording ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0)) < 0)
        goto fail;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_sw_params_alloca(&sw);
    step = "hw_params_any";
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) goto fail;
    step = "hw_params_set_access";
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) goto fail;
    step = "hw_params_set_format";
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, sampleFormat)) < 0) goto fail;
    step = "hw_params_set_channels";
    if ((err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0) goto fail;
    step = "hw_params_set_rate";
    if ((err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) goto fail;
    {
        // A buffer of four periods: latency stays low, and the buffers the plugins allocate small.
        snd_pcm_uframes_t buffer = recording ? 4096 : 4 * kPeriodFrames;
        // The result is ignored, and whatever size the device picks near the request is kept.
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    }
    step = "hw_params";
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) goto fail;
    step = "sw_params_current";
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0) goto fail;
    step = "sw_params_set_avail_min";
    if ((err = snd_pcm_sw_params_set_avail_min(pcm, sw, threshold)) < 0) goto fail;
    step = "sw_params_set_start_threshold";
    if ((err = snd_pcm_sw_params_set_start_threshold(pcm, sw, threshold)) < 0) goto fail;
    step = "sw_params";
    if ((err = snd_pcm_sw_params(pcm, sw)) < 0) goto fail;
    return pcm;
fail:
    if (pcm) snd_pcm_close(pcm);
    KEZ_CALL(HALTrace, kZone, "PrvOpenDevice(): %s: EXIT ERROR %s", step, snd_strerror(err));
    return nullptr;
}

void Start(snd_pcm_t* pcm) {
    if (pcm) snd_pcm_prepare(pcm);
}

// Only a prepared or running device is dropped; other states are left alone.
void Stop(snd_pcm_t* pcm) {
    if (!pcm) return;
    snd_pcm_state_t state = snd_pcm_state(pcm);
    if (state == SND_PCM_STATE_PREPARED || state == SND_PCM_STATE_RUNNING) snd_pcm_drop(pcm);
}

// Recovers from an underrun or a suspension; false when the device cannot go on.
bool PrvHandleDeviceXRun(snd_pcm_t* pcm, int err) {
    // An underrun needs only a fresh prepare.
    if (err == -EPIPE) return snd_pcm_prepare(pcm) >= 0;
    if (err == -ESTRPIPE) {
        while ((err = snd_pcm_resume(pcm)) == -EAGAIN) usleep(100 * 1000);
        return err >= 0 || snd_pcm_prepare(pcm) >= 0;
    }
    return false;
}

void PrvWriteToDevice(const int16_t* period) {
    snd_pcm_t* pcm = gSound.playback;
    if (!pcm) return;
    snd_pcm_sframes_t pending = 0;
    // Writing is throttled once two periods (3528 frames) are queued, by sleeping until about one
    // period remains. For example, 5292 pending frames give (5292000 - 1764000) / 44100 = 80 ms.
    if (snd_pcm_delay(pcm, &pending) == 0 && pending > 3527) {
        int64_t ms = (int64_t{pending} * 1000 - 1764000) / kRate;
        if (ms > 0) usleep(static_cast<useconds_t>(ms * 1000));
    }
    uint32_t done = 0;
    // Partial writes are continued from the frame reached. The stop flag ends the loop, so
    // disposal does not wait on a blocked device.
    while (done < kPeriodFrames && !gSound.stopMixer) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, period + 2 * done, kPeriodFrames - done);
        if (n >= 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (!PrvHandleDeviceXRun(pcm, static_cast<int>(n))) {
            // An unrecoverable error drops the rest of this period after reporting it.
            Fatal(437, "write error");
            return;
        }
        KEZ_CALL(HALTrace, kZone, "HALSound: PrvWriteToDevice: WARNING handled underrun from write");
    }
}

// Sums the open streams into 40 ms periods and writes them, until disposal stops it.
void MixingTask(void*) {
    // A 64-bit sum leaves room for up to 16 streams. Both buffers are static because only the
    // mixing task uses them.
    static int64_t accumulator[kPeriodFrames * 2];
    static int16_t period[kPeriodFrames * 2];
    uint32_t waited = 0;
    bool stoppedIdle = false;
    while (!gSound.stopMixer) {
        std::memset(accumulator, 0, sizeof accumulator);
        bool any = false;
        {
            std::lock_guard lock(gSound.channels);
            for (Entry& e : gSound.entries)
                if (e.kind == kKindMixer && e.channel && e.channel->Mix(accumulator)) any = true;
            // After more than 999 ms without sound (counted in 5 ms idle steps) and with no mixer
            // streams open, the playback device is dropped once. stoppedIdle prevents a repeat,
            // and HALSoundOpen prepares the device again for the next first stream.
            if (!any && waited > 999 && !stoppedIdle && gSound.mixerStreams == 0) {
                Stop(gSound.playback);
                stoppedIdle = true;
            }
        }
        if (!any) {
            usleep(5000);
            waited += 5;
            continue;
        }
        waited = 0;
        stoppedIdle = false;
        for (uint32_t i = 0; i < kPeriodFrames * 2; ++i) {
            // The sum is shifted right by 10 and saturated; for example, 40,000,000 >> 10 = 39062,
            // which is clamped to 32767.
            int64_t v = accumulator[i] >> 10;
            period[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
        PrvWriteToDevice(period);
    }
}

uint32_t PrvReadFromDevice(uint8_t* buffer, uint32_t bytes, int* error) {
    snd_pcm_t* pcm = gSound.capture;
    // The request is rounded down to whole frames: 1001 bytes at 4-byte frames read 250 frames.
    // Frames are returned, not bytes.
    uint32_t frames = bytes / gSound.captureFrameBytes, done = 0;
    *error = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, buffer + done * gSound.captureFrameBytes, frames - done);
        if (n >= 0) {
            // A read of zero frames ends early with what was read so far.
            if (n == 0) break;
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (!PrvHandleDeviceXRun(pcm, static_cast<int>(n))) {
            KEZ_CALL(HALTrace, kZone, "PrvReadFromDevice(): Unhandled ERROR: %s", snd_strerror(static_cast<int>(n)));
            *error = static_cast<int>(n);
            break;
        }
        KEZ_CALL(HALTrace, kZone, "PrvReadFromDevice(): WARNING handled underrun from read");
    }
    return done;
}

// --- Tone generator ---

constexpr uint32_t kMaxTones = 30;
// 2205 mono samples make 50 ms at 44100 Hz.
constexpr uint32_t kBlockSamples = 2205;

struct Tone {
    int32_t remaining;  // ms; -1 until the queue moves on
    int32_t elapsed;
    // A remaining value that is negative never reaches 0, so the queue never moves past such a
    // tone; only HALSoundToneStop ends it.
    uint32_t frequency;
    uint32_t amplitude;
};

struct ToneState {
    std::mutex lock;
    // One extra slot holds the silent entry that PlayTone keeps after the last tone. count does
    // not include it.
    Tone queue[kMaxTones + 1];
    uint32_t count = 0;
    bool running = false;
    uint32_t task = 0;  // the tone task (an OS task) until its last step; 0 when none runs
    uint32_t phase = 0;
    // Each table has 101 entries, and entry 100 repeats entry 0, so interpolation from entry 99
    // can read one entry further.
    int16_t tables[3][101];
};
ToneState gTone;

// The three waveforms sum odd harmonics sin(kx)/k up to 13, 7 and 1; the last is a pure sine. Each
// is scaled so its peak is 32767.
void MakeTables() {
    const int harmonics[3] = {13, 7, 1};
    for (int t = 0; t < 3; ++t) {
        double values[101], peak = 0;
        for (int i = 0; i <= 100; ++i) {
            double v = 0;
            for (int k = 1; k <= harmonics[t]; k += 2) v += std::sin(2 * M_PI * k * (i % 100) / 100.0) / k;
            values[i] = v;
            peak = std::max(peak, std::fabs(v));
        }
        for (int i = 0; i <= 100; ++i) gTone.tables[t][i] = static_cast<int16_t>(std::lround(values[i] / peak * 32767));
    }
}

void Synthesize(int16_t* out, uint32_t n, uint32_t frequency, uint32_t amplitude) {
    // A frequency of 0 renders silence rather than dividing by zero.
    if (frequency == 0) {
        frequency = 1;
        amplitude = 0;
    }
    uint32_t perPeriod = kRate / frequency;
    // Samples per cycle choose the table: 1000 Hz gives 44 and table 0, 2000 Hz gives 22 and table
    // 1, and 4000 Hz gives 11 and the sine. The higher the pitch, the fewer harmonics are used.
    const int16_t* table = perPeriod >= 26 ? gTone.tables[0] : perPeriod < 14 ? gTone.tables[2] : gTone.tables[1];
    // The phase is 16.16 fixed point over 100 entries per cycle. 28901376 is 44100 * 65536 / 100,
    // so 441 Hz steps exactly 65536, one entry per sample.
    uint32_t step = static_cast<uint32_t>((uint64_t{frequency} << 32) / 28901376u);
    constexpr uint32_t kWrap = 100u << 16;
    for (uint32_t s = 0; s < n; ++s) {
        // The phase lives in gTone, so consecutive blocks continue the waveform without a jump.
        uint32_t i = gTone.phase >> 16, frac = gTone.phase & 0xFFFF;
        // The sample is interpolated linearly between entries i and i+1, weighted by frac/65536.
        int32_t value = frac == 0 ? table[i]
                                  : static_cast<int32_t>((int64_t{table[i]} * (65536 - frac) +
                                                          int64_t{table[i + 1]} * frac) >> 16);
        // value * amplitude / 64 can exceed 16 bits: the sample saturates.
        int64_t sample = int64_t{value} * amplitude / 64;
        out[s] = static_cast<int16_t>(sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample);
        gTone.phase += step;
        while (gTone.phase >= kWrap) gTone.phase -= kWrap;
    }
}

using OpenProc = uint32_t(const char*, uint32_t, uint16_t*);
using CloseProc = uint16_t(uint32_t);
using WriteProc = uint32_t(uint32_t, const void*, uint32_t, uint16_t*);
using IoctlProc = uint16_t(uint32_t, uint32_t, void*);

// The tone task: renders the queued tones 50 ms at a time into the stream whose cookie it gets.
void ToneTask(void* argument) {
    // The stream cookie arrives packed into the task's pointer argument.
    auto cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    KEZ_CALL(HALTrace, kZone, "HALSoundCommon: asyncbeeper: ENTER");
    std::unique_ptr<int16_t[]> buffer(new (std::nothrow) int16_t[kBlockSamples]);
    // Without its buffer, the task gives up the stream it was handed and marks itself gone so that
    // PlayTone can start another.
    if (!buffer) {
        Fatal(0, "can't allocate mini buffer");
        std::lock_guard lock(gTone.lock);
        gTone.running = false;
        gTone.task = 0;
        KEZ_CALL_AS(CloseProc, HALSoundClose, cookie);
        return;
    }
    int16_t* block = buffer.get();
    for (;;) {
        int32_t left = 50, done = 0;
        uint32_t made = 0, index = 0;
        while (left > 0) {
            Tone tone;
            {
                std::lock_guard lock(gTone.lock);
                // An empty queue, including one emptied by HALSoundToneStop, ends the task. It
                // closes its stream under the tone lock, the same order (tone lock, then
                // channel-list lock) in which PlayTone opens one.
                if (gTone.count == 0) {
                    gTone.running = false;
                    gTone.task = 0;
                    KEZ_CALL(HALTrace, kZone, "HALSoundCommon: asyncbeeper: EXIT");
                    KEZ_CALL_AS(CloseProc, HALSoundClose, cookie);
                    return;
                }
                // Once every real tone in the block is done, index rests on the silent entry,
                // which fills the rest of the 50 ms.
                if (index > gTone.count) index = gTone.count;
                Tone& t = gTone.queue[index];
                int32_t share = t.remaining > 0 && t.remaining < left ? t.remaining : left;
                if (t.remaining > 0) t.remaining -= share;
                t.elapsed += share;
                tone = t;
                // Samples are counted from the cumulative milliseconds, so rounding never drifts.
                // For example, shares of 7 and 43 ms give 308 and then 2205 - 308 = 1897 samples.
                uint32_t samples = static_cast<uint32_t>((done + share) * 44100 / 1000) - made;
                if (made + samples > kBlockSamples) {
                    Fatal(0, "HALSoundCommon: asyncbeeper: Buffer overflow");
                    samples = kBlockSamples - made;
                }
                if (tone.amplitude) Synthesize(block + made, samples, tone.frequency, tone.amplitude);
                else std::memset(block + made, 0, samples * 2);
                made += samples;
                done += share;
                left -= share;
                if (t.remaining == 0) ++index;
            }
        }
        uint16_t status = 0;
        // One 4410-byte block of 16-bit mono samples; the status is not checked.
        KEZ_CALL_AS(WriteProc, HALSoundWrite, cookie, block, uint32_t{kBlockSamples * 2}, &status);
        std::lock_guard lock(gTone.lock);
        uint32_t first = 0;
        while (first < gTone.count && gTone.queue[first].remaining == 0) ++first;
        if (first > 0) {
            // count + 1 - first entries are moved so that the silent entry moves too. For example,
            // count 3 with two finished tones moves 2 entries and leaves count 1.
            std::memmove(gTone.queue, gTone.queue + first, (gTone.count + 1 - first) * sizeof(Tone));
            gTone.count -= first;
        }
    }
}

// --- Entries ---

uint16_t HALSoundInitialize() {
    KEZ_CALL(HALTrace, kZone, "HALSound: Initialize: ENTER");
    // The tables are built even when sound is disabled.
    for (Entry& e : gSound.entries) e = Entry{};
    gSound.mixerStreams = 0;
    {
        std::lock_guard lock(gTone.lock);
        gTone.count = 0;
    }
    MakeTables();
    // Sound switched off answers 0x080A here as in every other entry.
    if (Disabled()) {
        KEZ_CALL(HALTrace, kZone, "HALSound: Initialize: EXIT ERROR not enabled");
        return kSndErrNotEnabled;
    }
    gSound.playback = PrvOpenDevice(false, nullptr, nullptr);
    if (!gSound.playback) {
        KEZ_CALL(HALTrace, kZone, "HALSound: Initialize: EXIT ERROR can't open output PCM device");
        return kSndErrOpen;
    }
    gSound.capture = nullptr;
    gSound.stopMixer = false;
    // The mixing task; run_thread reports its own failure.
    gSound.mixerTask = sound::run_thread(MixingTask, nullptr, 90);
    if (gSound.mixerTask == 0) {
        snd_pcm_close(gSound.playback);
        gSound.playback = nullptr;
        return kSndErrMemory;
    }
    gSound.hasMixer = true;
    // Set last, since HALSoundOpen and HALSoundPlayTone refuse work until it is set.
    gSound.initialized = true;
    return 0;
}
KEZ_SLOT(HALSoundInitialize, HALSoundInitialize)

uint32_t HALSoundOpen(const char* name, uint32_t, uint16_t* status) {
    uint16_t err = 0;
    uint32_t cookie = 0xFFFFFFFF;
    if (Disabled() || !gSound.initialized) {
        err = kSndErrNotEnabled;
    } else if (name && std::strcmp(name, "mixer") == 0) {
        std::lock_guard lock(gSound.channels);
        // Refused at 16 mixer streams or when no slot is free, leaving the cookie at 0xFFFFFFFF.
        Entry* e = gSound.mixerStreams < kMaxMixerStreams ? Register(kKindMixer) : nullptr;
        if (!e) {
            err = kSndErrOpen;
        } else {
            e->channel = std::make_shared<Channel>(kRate, kPeriodBytes);
            cookie = e->cookie;
            // The first mixer stream prepares the playback device, after start-up or after an idle
            // drop.
            if (++gSound.mixerStreams == 1) Start(gSound.playback);
        }
    } else if (name && std::strcmp(name, "adc") == 0) {
        std::lock_guard lock(gSound.channels);
        bool open = false;
        for (Entry& e : gSound.entries) open |= e.kind == kKindCapture;
        // One capture stream at a time: a second open is refused and leaves the first as it is.
        if (gSound.capture || open) {
            KEZ_CALL(HALTrace, kZone, "HALSoundOpen(): Input handle already open");
            // A refused second capture open answers cookie 0, not 0xFFFFFFFF.
            cookie = 0;
            err = kSndErrOpen;
        } else if (Entry* e = Register(kKindCapture)) {
            cookie = e->cookie;
        } else {
            err = kSndErrOpen;
        }
    } else {
        err = kSndErrBadParam;
    }
    if (status) *status = err;
    KEZ_CALL(HALTrace, kZone, "HALSound: Open: EXIT cookie=0x%x, err=0x%x", cookie, err);
    return cookie;
}
KEZ_SLOT(HALSoundOpen, HALSoundOpen)

uint16_t HALSoundClose(uint32_t cookie) {
    if (Disabled()) return kSndErrNotEnabled;
    std::lock_guard lock(gSound.channels);
    Entry* e = Lookup(cookie);
    if (!e) return kSndErrInvalidStream;
    // Closing a capture stream also closes its device, if one was opened.
    if (e->kind == kKindMixer) {
        Unregister(e);
        --gSound.mixerStreams;
    } else {
        Unregister(e);
        KEZ_CALL(HALTrace, kZone, "HALSoundClose(): Closing Input Device");
        if (gSound.capture) {
            Stop(gSound.capture);
            snd_pcm_close(gSound.capture);
            gSound.capture = nullptr;
        }
    }
    return 0;
}
KEZ_SLOT(HALSoundClose, HALSoundClose)

// The channel of a mixer stream, kept alive for the caller.
std::shared_ptr<Channel> MixerChannel(uint32_t cookie) {
    std::lock_guard lock(gSound.channels);
    Entry* e = Lookup(cookie);
    return e && e->kind == kKindMixer ? e->channel : nullptr;
}

uint32_t HALSoundWrite(uint32_t cookie, const void* data, uint32_t bytes, uint16_t* status) {
    if (Disabled()) {
        if (status) *status = kSndErrNotEnabled;
        return 0;
    }
    std::shared_ptr<Channel> channel = MixerChannel(cookie);
    if (!channel) {
        KEZ_CALL(HALTrace, kZone, "HALSound: Write: EXIT ERROR invalid stream");
        if (status) *status = kSndErrInvalidStream;
        return 0;
    }
    if (status) *status = 0;
    // Null data writes nothing and still reports status 0.
    return data ? channel->Write(data, bytes) : 0;
}
KEZ_SLOT(HALSoundWrite, HALSoundWrite)

uint32_t HALSoundRead(uint32_t cookie, void* buffer, uint32_t bytes, uint16_t* status) {
    uint16_t err = 0;
    uint32_t n = 0;
    if (Disabled()) {
        err = kSndErrNotEnabled;
    } else if (!gSound.capture) {
        err = kSndErrOpen;
    } else {
        Entry* e;
        {
            std::lock_guard lock(gSound.channels);
            e = Lookup(cookie);
        }
        if (!e || e->kind != kKindCapture || !buffer) {
            err = kSndErrInvalidStream;
        } else {
            int error;
            uint32_t frames = PrvReadFromDevice(static_cast<uint8_t*>(buffer), bytes, &error);
            n = frames * gSound.captureFrameBytes;
            // Zero frames, from an error or an empty read, are reported as kSndErrNotEnabled.
            err = frames > 0 ? 0 : kSndErrNotEnabled;
        }
    }
    if (status) *status = err;
    KEZ_CALL(HALTrace, kZone, "HALSound: Read: n=%d err=0x%x", static_cast<int>(n), err);
    return n;
}
KEZ_SLOT_NAMED(HALSoundRead, HALSoundRead)

struct StreamBuffers {
    uint32_t size;
    uint8_t* a;
    uint8_t* b;
};

uint16_t HALSoundIoctl(uint32_t cookie, uint32_t command, void* argument) {
    if (Disabled()) return kSndErrNotEnabled;
    std::unique_lock lock(gSound.channels);
    Entry* e = Lookup(cookie);
    if (!e) {
        KEZ_CALL(HALTrace, kZone, "HALSound: Ioctl: ERROR null handle");
        return kSndErrInvalidStream;
    }
    // Command 5 works for any kind of stream.
    if (command == 5) {  // ALLOCSTREAMBUFFERS
        auto* record = static_cast<StreamBuffers*>(argument);
        if (!record) return kSndErrBadParam;
        if (e->buffers) {
            KEZ_CALL(HALTrace, kZone, "HALSound: Ioctl: ALLOCSTREAMBUFFERS: WARNING already allocated with size %d",
                     static_cast<int>(e->bufferSize));
        } else {
            // A size of 0 means 2048, and other sizes are clamped to 512..8192; 100, for example,
            // becomes 512. A second call returns the existing buffers and ignores the new size.
            uint32_t size = record->size == 0 ? 2048 : record->size;
            if (size < 512 || size > 8192) {
                size = size < 512 ? 512 : 8192;
                KEZ_CALL(HALTrace, kZone, "HALSound: Ioctl: ALLOCSTREAMBUFFERS: WARNING adjusting size to %d",
                         static_cast<int>(size));
            }
            // A single block holds both buffers: A at offset 0 and B at size + 4.
            e->buffers = static_cast<uint8_t*>(std::calloc(2 * (size + 4), 1));
            if (!e->buffers) return kSndErrMemory;
            e->bufferSize = size;
        }
        record->size = e->bufferSize;
        record->a = e->buffers;
        record->b = e->buffers + e->bufferSize + 4;
        return 0;
    }
    // For capture, only command 0 acts, opening the device in the given format. The format cannot
    // change while a device is open.
    if (e->kind == kKindCapture) {
        if (command != 0) return 0;
        if (gSound.capture) {
            KEZ_CALL(HALTrace, kZone, "HALSoundIoctl(): Can't change format while recording");
            return kSndErrOpen;
        }
        auto* format = static_cast<HALSoundFormat*>(argument);
        uint32_t frameBytes = 0;
        snd_pcm_t* pcm = PrvOpenDevice(true, format, &frameBytes);
        if (!pcm) return kSndErrOpen;
        gSound.capture = pcm;
        gSound.captureFrameBytes = frameBytes;
        Start(pcm);
        return 0;
    }
    std::shared_ptr<Channel> channel = e->channel;
    // The list lock is released before the channel calls, so they do not hold up the mixing pass.
    lock.unlock();
    switch (command) {
    case 0: return argument ? channel->Init(*static_cast<HALSoundFormat*>(argument)) : kSndErrBadParam;
    case 1:
        if (argument) channel->SetVolume(*static_cast<uint16_t*>(argument));
        return 0;
    case 3:
        if (argument) channel->SetPan(*static_cast<int16_t*>(argument));
        return 0;
    case 2:
    case 4:
        if (argument) {
            // The pan is signed, so a pan of -1 is written as 0xFFFFFFFF.
            uint32_t value = command == 2 ? channel->Volume() : static_cast<uint32_t>(channel->Pan());
            std::memcpy(argument, &value, 4);
        }
        return 0;
    default: return 0;
    }
}
KEZ_SLOT(HALSoundIoctl, HALSoundIoctl)

uint16_t HALSoundToneStop() {
    std::lock_guard lock(gTone.lock);
    // The tone task sees the empty queue at its next step, closes its stream and ends.
    gTone.count = 0;
    return 0;
}
KEZ_SLOT(HALSoundToneStop, HALSoundToneStop)

uint16_t HALSoundDispose() {
    KEZ_CALL_AS(uint16_t(), HALSoundToneStop);
    // The tone task ends at its next step; its id is cleared as its last one. At shutdown every
    // task has been deleted already, the tone task perhaps in the middle of a write to the stopped
    // mixer: a task that no longer exists clears nothing, so its absence ends the wait too.
    for (;;) {
        {
            std::lock_guard lock(gTone.lock);
            vantor::KALTaskInfo info;
            // A task the OS no longer knows can never clear its id itself, so the id is cleared
            // here.
            if (gTone.task && KEZ_CALL(KALTaskGetInfo, gTone.task, &info) != 0) {
                gTone.task = 0;
                gTone.running = false;
            }
            if (!gTone.task) break;
        }
        // Polled every millisecond, with the tone lock released so the task can take it.
        usleep(1000);
    }
    {
        std::lock_guard lock(gSound.channels);
        for (Entry& e : gSound.entries)
            if (e.kind != kKindFree) Unregister(&e);
        // Done under the list lock, so the mixing pass never sees a half-freed entry.
        gSound.mixerStreams = 0;
    }
    // The mixing task ends before the device it writes to is closed.
    PrvHALSoundStopMixer();
    if (gSound.playback) {
        Stop(gSound.playback);
        snd_pcm_close(gSound.playback);
        gSound.playback = nullptr;
    }
    if (gSound.capture) {
        Stop(gSound.capture);
        snd_pcm_close(gSound.capture);
        gSound.capture = nullptr;
    }
    gSound.initialized = false;
    return 0;
}
KEZ_SLOT_NAMED(HALSoundDispose, HALSoundDispose)

uint16_t HALSoundPlayTone(uint32_t frequency, uint16_t amplitude, int32_t duration) {
    KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: ENTER freq=%d ampl=%d dura=%d", static_cast<int>(frequency),
             amplitude, static_cast<int>(duration));
    if (Disabled() || !gSound.initialized) {
        KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: EXIT - Sound not enabled");
        return kSndErrNotEnabled;
    }
    if (frequency == 0) {
        KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: EXIT - ERROR bad param");
        return kSndErrBadParam;
    }
    std::lock_guard lock(gTone.lock);
    // At most 29 tones fit, leaving the last of the 31 slots for the silent entry written after
    // them.
    if (gTone.count > 28) {
        KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: EXIT - TOO MANY EVENTS");
        return kSndErrQueueFull;
    }
    gTone.queue[gTone.count++] = {duration, 0, frequency, amplitude};
    // The silent entry is rewritten after each tone and rendered with amplitude 0.
    gTone.queue[gTone.count] = {-1, 0, 1000, 0};
    // A running task picks up the appended tone by itself.
    if (gTone.running) {
        KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: EXIT asyncbeeper already running");
        return 0;
    }
    uint16_t err = 0;
    uint32_t cookie = KEZ_CALL_AS(OpenProc, HALSoundOpen, "mixer", 0u, &err);
    if (err) {
        KEZ_CALL(HALTrace, kZone, "can't create stream (0x%x)", err);
        // Any failure empties the queue, dropping the tone just added.
        gTone.count = 0;
        return err;
    }
    HALSoundFormat format{kRate, 0, 18, 0};
    if ((err = KEZ_CALL_AS(IoctlProc, HALSoundIoctl, cookie, 0u, &format)) != 0) {
        KEZ_CALL(HALTrace, kZone, "can't set stream format (0x%x)", err);
        KEZ_CALL_AS(CloseProc, HALSoundClose, cookie);
        gTone.count = 0;
        return err;
    }
    // Set before the task exists. The task cannot read the queue until this call releases the tone
    // lock.
    gTone.running = true;
    gTone.task = sound::run_thread(ToneTask, reinterpret_cast<void*>(uintptr_t{cookie}), 90);
    if (!gTone.task) {
        gTone.running = false;
        KEZ_CALL(HALTrace, kZone, "HALSoundCommon: Play: EXIT ERROR can't run thread");
        KEZ_CALL_AS(CloseProc, HALSoundClose, cookie);
        gTone.count = 0;
        return 0x0503;
    }
    return 0;
}
KEZ_SLOT(HALSoundPlayTone, HALSoundPlayTone)

uint16_t HALPlaySmf(uint32_t channel, uint8_t command, const uint8_t* data, uint32_t a, uint32_t b, uint32_t c,
                    uint8_t flag) {
    KEZ_CALL(HALTrace, kZone, "HALPlaySmf(): ENTER");
    if (!data) {
        KEZ_CALL(HALTrace, kZone, "HALPlaySmf(): no Sound.");
        return kSndErrBadParam;
    }
    if (channel != 0) {
        KEZ_CALL(HALTrace, kZone, "HALPlaySmf(): Only chanP == 0 is supported.");
        return kSndErrBadChannel;
    }
    if (command != 1) {
        KEZ_CALL(HALTrace, kZone, "HALPlaySmf(): Only cmd == SndSmfCmdPlay is supported.");
        return kSndErrBadParam;
    }
    // Data that starts with "PMrc" is passed on from the offset given in byte 4.
    if (std::memcmp(data, "PMrc", 4) == 0) data += data[4];
    return KEZ_CALL_AS(uint16_t(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t), PALPlayMidi,
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), a, b, c, uint32_t{flag});
}
KEZ_SLOT(HALPlaySmf, HALPlaySmf)

}  // namespace

void PrvHALSoundDispose() { KEZ_CALL_AS(uint16_t(), HALSoundDispose); }

// The flag ends both the mixing loop and any write in progress, so the wait returns. hasMixer
// makes a second call do nothing.
void PrvHALSoundStopMixer() {
    if (!gSound.hasMixer) return;
    gSound.stopMixer = true;
    sound::wait_thread(gSound.mixerTask);
    gSound.mixerTask = 0;
    gSound.hasMixer = false;
}

}  // namespace kez
