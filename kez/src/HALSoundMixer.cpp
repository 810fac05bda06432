// The mixer channel of a playback stream and the counting semaphore that paces its writer.
#include "kez/src/HALSoundMixer.h"

#include <algorithm>
#include <cstring>

#include "kez/src/KezModule.h"
#include "kez/src/SoundUtils.h"

namespace kez {

namespace {
constexpr uint16_t kZone = 0x0800;
}

// The count starts as the room or data in bytes; the mutex and semaphore are checked through Valid
// before any use, since either creation may fail.
MultiBlock::MultiBlock(int32_t count)
    : count_(count), mutex_(sound::create_mutex()), semaphore_(sound::create_sem("multiblock", 0)) {}

MultiBlock::~MultiBlock() {
    if (mutex_ != sound::kNoObject) sound::delete_mutex(mutex_);
    if (semaphore_ != sound::kNoObject) sound::delete_sem(semaphore_);
}

bool MultiBlock::Valid() const { return mutex_ != sound::kNoObject && semaphore_ != sound::kNoObject; }

// Returns true with n taken at once when the count covers it; a non-blocking call that does not
// fit fails and leaves the count unchanged. A blocking call takes n anyway and waits on the
// semaphore, so a later Close still makes it fail.
bool MultiBlock::Acquire(int32_t n, bool block) {
    if (!Valid()) return false;
    {
        sound::LockGuard guard(mutex_);
        if (closed_) return false;
        if (count_ >= n) {
            count_ -= n;
            return true;
        }
        if (!block) return false;
        // For example, count 100 and n 300 leave -200, which releases must bring back to zero or
        // above before this waiter is signalled.
        count_ -= n;  // owed: releases pay it back
        ++waiting_;
    }
    sound::wait(semaphore_);
    sound::LockGuard guard(mutex_);
    --waiting_;
    return !closed_;
}

// With count -200, Release(100) gives -100 and signals nothing; a further Release(250) gives 150,
// which lies between 0 and 249, so the waiter is woken.
void MultiBlock::Release(int32_t n) {
    if (!Valid()) return;
    sound::LockGuard guard(mutex_);
    count_ += n;
    // Back between 0 and n - 1: a waiter was owed, and is now paid.
    if (count_ >= 0 && count_ <= n - 1) sound::signal(semaphore_);
}

void MultiBlock::Close() {
    if (!Valid()) return;
    sound::LockGuard guard(mutex_);
    if (closed_) return;
    closed_ = true;
    // One signal per waiter, so each blocked wait returns and then sees closed_.
    for (int32_t i = 0; i < waiting_; ++i) sound::signal(semaphore_);
}

Channel::Channel(uint32_t outputRate, uint32_t periodBytes) : outputRate_(outputRate), periodBytes_(periodBytes) {}

Channel::~Channel() = default;

// The low four bits of sampleType are the bytes per sample; stereo S16_LE (18) gives 2 × 2 = 4.
uint32_t Channel::FrameBytes() const { return static_cast<uint32_t>(channels_) * (sampleType_ & 0x0F); }

uint16_t Channel::Init(const HALSoundFormat& format) {
    KEZ_CALL(HALTrace, kZone, "HALSoundMixer: Channel::Init: ENTER this=0x%08x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    std::lock_guard lock(lock_);
    if (format.encoding != 0) return kSndErrFormat;
    // Layout 1 gives two channels, 0 gives one, and any other value gives 0, which is rejected.
    int16_t channels = format.layout == 1 ? 2 : format.layout == 0 ? 1 : 0;
    if (channels == 0) return kSndErrBadParam;
    if (format.sampleType != 1 && format.sampleType != 2 && format.sampleType != 17 && format.sampleType != 18)
        return kSndErrFormat;
    if (format.rate == 0 || format.rate > 192000) return kSndErrBadParam;
    sampleType_ = format.sampleType;
    channels_ = channels;
    rate_ = static_cast<int32_t>(format.rate);
    KEZ_CALL(HALTrace, kZone, "HALSoundMixer: Channel::Init: opening %d-channel stream at %d Hz", channels_, rate_);
    // Input bytes needed for one output period. Stereo 16-bit at 22050 Hz with outputRate 44100
    // and periodBytes 7056 gives 2 × 22050 × 2 × 7056 / 176400 = 3528.
    uint64_t period = uint64_t{static_cast<uint32_t>(channels_)} * format.rate * (sampleType_ & 0x0F) * periodBytes_ /
                      (uint64_t{outputRate_} * 4);
    // Rounded up to a multiple of 8 plus 256 spare bytes: 3528 becomes 3784.
    uint32_t size = static_cast<uint32_t>((period + 7) / 8 * 8) + 256;
    buffer_.assign(size, 0);
    queued_ = 0;
    phase_ = heldLeft_ = heldRight_ = 0;
    freeBytes_ = static_cast<int32_t>(size);
    // A writer blocked on the old format's room ends with what it wrote; its data is not queued
    // in the new format.
    if (free_) free_->Close();
    // Room starts at the whole buffer and data at none; the writer pays into data_ and Mix pays
    // into free_.
    free_ = std::make_shared<MultiBlock>(static_cast<int32_t>(size));
    data_ = std::make_shared<MultiBlock>(0);
    if (!free_->Valid() || !data_->Valid()) {
        KEZ_CALL(HALTrace, kZone, "HALSoundMixer: Channel::Init: EXIT ERROR invalid semaphore");
        free_.reset();
        data_.reset();
        // A negative sample type makes Write and Mix refuse the channel until a later Init
        // succeeds.
        sampleType_ = -1;
        return kSndErrMemory;
    }
    KEZ_CALL(HALTrace, kZone, "HALSoundMixer: Channel::Init: EXIT datasize=%d", static_cast<int>(size));
    return 0;
}

uint32_t Channel::Write(const void* data, uint32_t n) {
    std::shared_ptr<MultiBlock> freeSpace;
    {
        std::lock_guard lock(lock_);
        if (sampleType_ < 0 || closed_) {
            KEZ_CALL(HALTrace, kZone, "Channel::Write EXIT ERROR channel !initialized");
            return 0;
        }
        freeSpace = free_;
    }
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < n) {
        uint32_t chunk;
        {
            std::lock_guard lock(lock_);
            // At least 128 bytes are asked for even when freeBytes_ is zero or owed, so the writer
            // blocks until Mix frees that much.
            chunk = static_cast<uint32_t>(std::max(freeBytes_, 128));
        }
        // Capping at the buffer size keeps a single acquire within what releases from Mix can pay
        // back.
        chunk = std::min({chunk, n - done, static_cast<uint32_t>(buffer_.size())});
        if (!freeSpace->Acquire(static_cast<int32_t>(chunk), true)) return done;  // closed
        std::lock_guard lock(lock_);
        // Closed, or given a new format (and buffer) while this writer waited.
        if (closed_ || free_ != freeSpace || chunk > buffer_.size() - queued_) return done;
        uint8_t* at = buffer_.data() + queued_;
        std::memcpy(at, p + done, chunk);
        // U8 (17) becomes signed by flipping the top bit; S16_BE (2) has each byte pair swapped to
        // S16_LE order, since Mix reads every 16-bit format the same way.
        if (sampleType_ == 17) {
            for (uint32_t i = 0; i < chunk; ++i) at[i] ^= 0x80;
        } else if (sampleType_ == 2) {
            for (uint32_t i = 0; i + 1 < chunk; i += 2) std::swap(at[i], at[i + 1]);
        }
        queued_ += chunk;
        freeBytes_ -= static_cast<int32_t>(chunk);
        data_->Release(static_cast<int32_t>(chunk));
        done += chunk;
    }
    return n;
}

bool Channel::Mix(int64_t* accumulator) {
    std::lock_guard lock(lock_);
    if (sampleType_ < 0 || closed_) return false;
    // Output frames are stereo 16-bit, 4 bytes each.
    uint32_t framesOut = periodBytes_ / 4;
    uint32_t frameBytes = FrameBytes();
    // phase_ carries the remainder between periods; 1764 output frames at 22050 Hz from 44100 Hz
    // with phase 0 need 882 input frames.
    uint32_t framesIn = static_cast<uint32_t>((uint64_t{framesOut} * static_cast<uint32_t>(rate_) +
                                               static_cast<uint32_t>(phase_)) /
                                              outputRate_);
    uint32_t bytes = framesIn * frameBytes;
    // Without a whole period queued nothing is consumed, so the stream stays silent for this
    // period rather than playing a part.
    if (bytes > buffer_.size() || !data_->Acquire(static_cast<int32_t>(bytes), false)) return false;
    const uint8_t* in = buffer_.data();
    bool wide = (sampleType_ & 0x0F) == 2;
    uint32_t next = 0;  // the next input frame
    // One input frame times the gains; past the frames taken the last one is held.
    auto take = [&](int32_t* left, int32_t* right) {
        if (next >= framesIn) return;
        const uint8_t* f = in + next * frameBytes;
        int32_t l, r;
        if (wide) {
            int16_t a, b;
            std::memcpy(&a, f, 2);
            // A mono frame supplies the same sample to both sides.
            std::memcpy(&b, f + (channels_ == 2 ? 2 : 0), 2);
            l = a;
            r = b;
        } else {
            // 8-bit samples are scaled by 256 into the 16-bit range.
            l = static_cast<int8_t>(f[0]) * 256;
            r = static_cast<int8_t>(f[channels_ == 2 ? 1 : 0]) * 256;
        }
        *left = l * leftGain_;
        *right = r * rightGain_;
        ++next;
    };
    uint32_t out = outputRate_, rate = static_cast<uint32_t>(rate_);
    for (uint32_t i = 0; i < framesOut; ++i) {
        if (rate == out) {
            take(&heldLeft_, &heldRight_);
        } else if (rate < out) {
            accumulator[2 * i] += heldLeft_;
            accumulator[2 * i + 1] += heldRight_;
            phase_ += static_cast<int32_t>(rate);
            if (phase_ >= static_cast<int32_t>(out)) {
                take(&heldLeft_, &heldRight_);
                phase_ -= static_cast<int32_t>(out);
            }
            continue;
        } else {
            // Downsampling takes frames until the phase passes rate and outputs the last one; at
            // 88200 into 44100 two frames are taken per output.
            while (phase_ < static_cast<int32_t>(rate)) {
                phase_ += static_cast<int32_t>(out);
                take(&heldLeft_, &heldRight_);
            }
            phase_ -= static_cast<int32_t>(rate);
        }
        accumulator[2 * i] += heldLeft_;
        accumulator[2 * i + 1] += heldRight_;
    }
    // The unread bytes move to the front, where Write appends, and the freed room is released to a
    // waiting writer.
    std::memmove(buffer_.data(), buffer_.data() + bytes, queued_ - bytes);
    queued_ -= bytes;
    freeBytes_ += static_cast<int32_t>(bytes);
    free_->Release(static_cast<int32_t>(bytes));
    return true;
}

void Channel::Gains() {
    // Volume 1024 is unity; panning attenuates only the far side, so pan -512 at volume 1024 gives
    // right (512 × 1024) >> 10 = 512.
    if (pan_ == 0) {
        leftGain_ = rightGain_ = volume_;
    } else if (pan_ < 0) {
        leftGain_ = volume_;
        rightGain_ = static_cast<uint16_t>(((pan_ + 1024) * volume_) >> 10);
    } else {
        leftGain_ = static_cast<uint16_t>(((1024 - pan_) * volume_) >> 10);
        rightGain_ = volume_;
    }
}

void Channel::SetVolume(uint16_t volume) {
    std::lock_guard lock(lock_);
    volume_ = volume;
    Gains();
}

void Channel::SetPan(int16_t pan) {
    std::lock_guard lock(lock_);
    // Pan is kept within ±1024 so neither gain in Gains goes negative.
    pan_ = std::clamp<int16_t>(pan, -1024, 1024);
    Gains();
}

uint32_t Channel::Queued() {
    std::lock_guard lock(lock_);
    return queued_;
}

uint32_t Channel::BufferSize() {
    std::lock_guard lock(lock_);
    return static_cast<uint32_t>(buffer_.size());
}

void Channel::Close() {
    std::lock_guard lock(lock_);
    // closed_ makes Write and Mix refuse from now on; closing free_ fails a writer already waiting
    // for room.
    closed_ = true;
    if (free_) free_->Close();
}

}  // namespace kez
