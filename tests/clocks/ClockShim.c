/* A host clock that the clock tests move: preloaded into an i386 program, it adds an offset to every
   reading of the wall clock (CLOCK_REALTIME and its coarse form, gettimeofday, time, timespec_get),
   in both the 32-bit and the 64-bit time ABI of glibc, and makes the waits of the wall clock (timed
   condition waits, clock_nanosleep with an absolute time) end when the moved clock passes their
   deadline, as they would if the machine's clock stepped. The monotonic clock is left alone.

   The offset is read from the file that VANTOR_CLOCK_SHIM names, mapped shared, so that the test can
   change it while the program runs: two copies of one little-endian int64 (nanoseconds), written at
   once by the test; a reader takes the value when both copies agree. Without the variable the
   offset is 0.

   The 32-bit calls answer what glibc answers when the time does not fit: -1 and EOVERFLOW (time()
   answers -1). This library is a test tool: it is built for the tests alone and never shipped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#ifndef __i386__
#error "the clock shim is for the i386 programs"
#endif

/* glibc's 64-bit time records on i386. */
struct Timespec64 {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct Timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

#define kBillion 1000000000LL
#define kSyscallClockGettime64 403
/* A wait of the wall clock sleeps in slices this long, so that a step of the clock is seen. */
#define kSliceNs 20000000LL

static const volatile int64_t kNoOffset[2] = {0, 0};
static const volatile int64_t* volatile gOffset;

static const volatile int64_t* Shared(void) {
    const volatile int64_t* p = __atomic_load_n(&gOffset, __ATOMIC_ACQUIRE);
    if (p) return p;
    p = kNoOffset;
    const char* path = getenv("VANTOR_CLOCK_SHIM");
    if (path && *path) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            void* map = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
            close(fd);
            if (map != MAP_FAILED) p = (const volatile int64_t*)map;
        }
    }
    const volatile int64_t* expected = NULL;
    if (!__atomic_compare_exchange_n(&gOffset, &expected, p, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        if (p != kNoOffset) munmap((void*)p, 4096);
        p = expected;
    }
    return p;
}

static int64_t OffsetNs(void) {
    const volatile int64_t* p = Shared();
    for (;;) {
        int64_t a = p[0], b = p[1];
        if (a == b) return a;
    }
}

static int IsWall(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE; }

static int RealNow64(clockid_t clock, struct Timespec64* ts) {
    return (int)syscall(kSyscallClockGettime64, clock, ts);
}

static int64_t ToNs(int64_t sec, int64_t nsec) { return sec * kBillion + nsec; }
static void FromNs(int64_t ns, int64_t* sec, int64_t* nsec) {
    *sec = ns / kBillion;
    *nsec = ns % kBillion;
    if (*nsec < 0) {
        *nsec += kBillion;
        *sec -= 1;
    }
}

/* The moved clock, in nanoseconds. */
static int Now64(clockid_t clock, struct Timespec64* ts) {
    if (RealNow64(clock, ts) != 0) return -1;
    if (IsWall(clock)) {
        int64_t sec, nsec;
        FromNs(ToNs(ts->tv_sec, ts->tv_nsec) + OffsetNs(), &sec, &nsec);
        ts->tv_sec = sec;
        ts->tv_nsec = (int32_t)nsec;
    }
    ts->padding = 0;
    return 0;
}

/* The moved clock for a call of 32-bit time: -1 and EOVERFLOW when it does not fit. */
static int Now32(clockid_t clock, struct Timespec64* ts) {
    if (Now64(clock, ts) != 0) return -1;
    if (ts->tv_sec < INT32_MIN || ts->tv_sec > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return 0;
}

int __clock_gettime64(clockid_t clock, struct Timespec64* ts) { return Now64(clock, ts); }

int clock_gettime(clockid_t clock, struct timespec* ts) {
    struct Timespec64 t;
    if (Now32(clock, &t) != 0) return -1;
    ts->tv_sec = (time_t)t.tv_sec;
    ts->tv_nsec = t.tv_nsec;
    return 0;
}

int __gettimeofday64(struct Timeval64* tv, void* tz) {
    (void)tz;
    struct Timespec64 t;
    if (Now64(CLOCK_REALTIME, &t) != 0) return -1;
    if (tv) {
        tv->tv_sec = t.tv_sec;
        tv->tv_usec = t.tv_nsec / 1000;
    }
    return 0;
}

int gettimeofday(struct timeval* tv, void* tz) {
    (void)tz;
    struct Timespec64 t;
    if (Now32(CLOCK_REALTIME, &t) != 0) return -1;
    tv->tv_sec = (time_t)t.tv_sec;
    tv->tv_usec = t.tv_nsec / 1000;
    return 0;
}

int64_t __time64(int64_t* out) {
    struct Timespec64 t;
    if (Now64(CLOCK_REALTIME, &t) != 0) return -1;
    if (out) *out = t.tv_sec;
    return t.tv_sec;
}

time_t time(time_t* out) {
    struct Timespec64 t;
    if (Now32(CLOCK_REALTIME, &t) != 0) return (time_t)-1;
    if (out) *out = (time_t)t.tv_sec;
    return (time_t)t.tv_sec;
}

int __timespec_get64(struct Timespec64* ts, int base) {
    if (base != TIME_UTC || Now64(CLOCK_REALTIME, ts) != 0) return 0;
    return base;
}

int timespec_get(struct timespec* ts, int base) {
    struct Timespec64 t;
    if (base != TIME_UTC || Now32(CLOCK_REALTIME, &t) != 0) return 0;
    ts->tv_sec = (time_t)t.tv_sec;
    ts->tv_nsec = t.tv_nsec;
    return base;
}

/* ---- waits on the wall clock ---- */

/* The C library's own function `name` (of its 64-bit time calls), looked up once. */
static void* Next(void* volatile* cache, const char* name) {
    void* f = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!f) {
        f = dlvsym(RTLD_NEXT, name, "GLIBC_2.34");
        if (!f) abort();
        __atomic_store_n(cache, f, __ATOMIC_RELEASE);
    }
    return f;
}

typedef int (*ClockWait64)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct Timespec64*);

static ClockWait64 RealClockWait(void) {
    static void* volatile real;
    return (ClockWait64)Next(&real, "__pthread_cond_clockwait64");
}

/* One slice of a wait for the moved wall clock to reach `deadline`: ETIMEDOUT once it has, else a
   wait on the monotonic clock until the deadline or the end of the slice, whichever is sooner. A
   slice that ends without a signal answers 0, a spurious wake-up, which every caller of a condition
   wait takes: it checks its condition and waits again, and the next slice sees any step. */
static int WallWait(pthread_cond_t* c, pthread_mutex_t* m, const struct Timespec64* deadline) {
    struct Timespec64 now, mono;
    if (Now64(CLOCK_REALTIME, &now) != 0 || RealNow64(CLOCK_MONOTONIC, &mono) != 0) return EINVAL;
    int64_t left = ToNs(deadline->tv_sec, deadline->tv_nsec) - ToNs(now.tv_sec, now.tv_nsec);
    if (left <= 0) return ETIMEDOUT;
    int64_t slice = left < kSliceNs ? left : kSliceNs;
    int64_t sec, nsec;
    FromNs(ToNs(mono.tv_sec, mono.tv_nsec) + slice, &sec, &nsec);
    struct Timespec64 until = {sec, (int32_t)nsec, 0};
    int rc = RealClockWait()(c, m, CLOCK_MONOTONIC, &until);
    if (rc != ETIMEDOUT) return rc;
    return slice == left ? ETIMEDOUT : 0;
}

int __pthread_cond_timedwait64(pthread_cond_t* c, pthread_mutex_t* m, const struct Timespec64* deadline) {
    return WallWait(c, m, deadline);
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* deadline) {
    struct Timespec64 d = {deadline->tv_sec, (int32_t)deadline->tv_nsec, 0};
    return WallWait(c, m, &d);
}

int __pthread_cond_clockwait64(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock,
                               const struct Timespec64* deadline) {
    if (IsWall(clock)) return WallWait(c, m, deadline);
    return RealClockWait()(c, m, clock, deadline);
}

int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* deadline) {
    struct Timespec64 d = {deadline->tv_sec, (int32_t)deadline->tv_nsec, 0};
    return __pthread_cond_clockwait64(c, m, clock, &d);
}

/* clock_nanosleep to an absolute time of the wall clock sleeps in slices until the moved clock
   passes it; everything else goes to the real call. */
typedef int (*Sleep64)(clockid_t, int, const struct Timespec64*, struct Timespec64*);

static Sleep64 RealSleep(void) {
    static void* volatile real;
    return (Sleep64)Next(&real, "__clock_nanosleep_time64");
}

int __clock_nanosleep_time64(clockid_t clock, int flags, const struct Timespec64* at, struct Timespec64* left) {
    if (!IsWall(clock) || !(flags & TIMER_ABSTIME)) return RealSleep()(clock, flags, at, left);
    for (;;) {
        struct Timespec64 now;
        if (Now64(CLOCK_REALTIME, &now) != 0) return errno;
        int64_t rest = ToNs(at->tv_sec, at->tv_nsec) - ToNs(now.tv_sec, now.tv_nsec);
        if (rest <= 0) return 0;
        int64_t sec, nsec;
        FromNs(rest < kSliceNs ? rest : kSliceNs, &sec, &nsec);
        struct Timespec64 slice = {sec, (int32_t)nsec, 0};
        int rc = RealSleep()(CLOCK_MONOTONIC, 0, &slice, NULL);
        if (rc != 0) return rc;
    }
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* at, struct timespec* left) {
    struct Timespec64 a = {at->tv_sec, (int32_t)at->tv_nsec, 0}, l = {0, 0, 0};
    int rc = __clock_nanosleep_time64(clock, flags, &a, left ? &l : NULL);
    if (left) {
        left->tv_sec = (time_t)l.tv_sec;
        left->tv_nsec = l.tv_nsec;
    }
    return rc;
}
