// The audio thread allocates nothing, frees nothing and takes no lock. This
// program replaces the global allocation functions, malloc and operator new
// (under a sanitizer, which owns malloc, it installs the sanitizer's allocation
// hooks instead), and outside the sanitizer builds the blocking pthread lock
// calls, to count what happens on the thread that runs the blocks while it
// runs them.

#include "ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <thread>

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// Defined only when neither sanitizer is on; in the sanitizer builds the later `#if
// RWK_COUNT_LOCKS` tests an undefined name, which counts as 0, so no lock calls are replaced
// there.
#define RWK_COUNT_LOCKS 1
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#endif

namespace
{
// Thread-local, so only the thread that turns `counting` on is counted; allocations and locks on
// the loader, message or any other thread never touch these totals.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long deallocations = 0;
thread_local long locks = 0;

void noteAllocation()
{
    if (counting)
        ++allocations;
}

// A null pointer frees nothing, so `free(nullptr)` and `delete nullptr` are not counted as
// releases.
void noteRelease (const void* p)
{
    if (counting && p != nullptr)
        ++deallocations;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc; their hooks report every allocation and release
// through it, the framework's own (which goes to malloc directly) included.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                         void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { noteAllocation(); }
void freeHook (const volatile void* p) { noteRelease (const_cast<const void*> (p)); }
// Initialising this namespace-scope constant is what installs the hooks, before `main` runs and
// before any test sets `counting`.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

#else
// Everything reaches these: operator new below, the framework's heap blocks
// (malloc and calloc), the standard library.
extern "C" void* __libc_malloc (size_t);
// The replacements below forward to these libc entry points rather than to `malloc` and friends,
// which would call the replacements again and never return.
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

// Defined in the program itself, this `malloc` takes the place of libc's for every caller in the
// process, shared libraries included.
extern "C" void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}
extern "C" void* calloc (size_t k, size_t n)
{
    noteAllocation();
    return __libc_calloc (k, n);
}
extern "C" void* realloc (void* p, size_t n)
{
    noteAllocation();
    // One `realloc` counts as one allocation whether it grows, shrinks or starts from a null `p`;
    // the old block it may give back is not counted as a release.
    return __libc_realloc (p, n);
}
extern "C" void* aligned_alloc (size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign (a, n);
}
extern "C" void* memalign (size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign (a, n);
}
// Returns 0 or `ENOMEM` only by whether `__libc_memalign` gave a block.
extern "C" int posix_memalign (void** out, size_t a, size_t n)
{
    noteAllocation();
    *out = __libc_memalign (a, n);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void free (void* p)
{
    noteRelease (p);
    __libc_free (p);
}

namespace
{
// A zero size becomes 1 so that `new` of an empty object still gets its own non-null block.
// Alignment goes to `memalign` only above `alignof(std::max_align_t)`: with that at 16, `align` 64
// takes `memalign`, while the default 0 or 8 takes plain `malloc`.
void* allocate (std::size_t size, std::size_t align = 0)
{
    noteAllocation();
    if (size == 0)
        size = 1;
    return align > alignof (std::max_align_t) ? __libc_memalign (align, size) : __libc_malloc (size);
}

void release (void* p)
{
    noteRelease (p);
    __libc_free (p);
}
} // namespace

// The throwing forms turn a null block into `std::bad_alloc`; the `nothrow` forms below hand the
// null back.
void* operator new (std::size_t n)
{
    if (void* p = allocate (n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n)
{
    if (void* p = allocate (n))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a)
{
    if (void* p = allocate (n, (std::size_t) a))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    if (void* p = allocate (n, (std::size_t) a))
        return p;
    throw std::bad_alloc();
}
// Every form of `delete` ignores size and alignment and goes to `__libc_free`, which also frees
// the blocks that came from `__libc_memalign`.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif

#if RWK_COUNT_LOCKS
namespace
{
// `RTLD_NEXT` finds the next definition after this program's own, so the replacement does not find
// itself.
template <typename Fn>
Fn next (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using MutexLock = int (*) (pthread_mutex_t*);
using CondWait = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using RwLock = int (*) (pthread_rwlock_t*);
using SemWait = int (*) (sem_t*);

// Resolved on first use: other static initialisers may lock before ours run.
template <typename Fn>
Fn real (std::atomic<Fn>& slot, const char* name)
{
    // Two threads that find the slot empty at the same moment both look the name up and both store
    // the same pointer.
    Fn f = slot.load();
    if (f == nullptr)
    {
        f = next<Fn> (name);
        slot.store (f);
    }
    return f;
}

std::atomic<MutexLock> realMutexLock { nullptr };
std::atomic<CondWait> realCondWait { nullptr };
std::atomic<CondTimedWait> realCondTimedWait { nullptr };
std::atomic<RwLock> realRdLock { nullptr };
std::atomic<RwLock> realWrLock { nullptr };
std::atomic<SemWait> realSemWait { nullptr };

void noteLock()
{
    if (counting)
        ++locks;
}
} // namespace

// Each replacement counts the call before passing it on, so a lock that would not have blocked is
// counted as well.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return real (realMutexLock, "pthread_mutex_lock") (m);
}
// A condition wait counts as a lock: it waits and then takes the mutex again.
extern "C" int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    noteLock();
    return real (realCondWait, "pthread_cond_wait") (c, m);
}
extern "C" int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    noteLock();
    return real (realCondTimedWait, "pthread_cond_timedwait") (c, m, t);
}
extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    return real (realRdLock, "pthread_rwlock_rdlock") (l);
}
extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    return real (realWrLock, "pthread_rwlock_wrlock") (l);
}
extern "C" int sem_wait (sem_t* s)
{
    noteLock();
    return real (realSemWait, "sem_wait") (s);
}
#endif

using namespace rwktest;

namespace
{
struct Counts
{
    long allocations = 0, deallocations = 0, locks = 0;
};

// The counters are zeroed and switched on only around the one call, so whatever the test prepares
// before or after the block is never counted. The block runs on the calling thread, which is the
// one whose thread-local counters these are.
Counts countedBlock (RwkProcessor& proc, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed = false)
{
    allocations = deallocations = locks = 0;
    counting = true;
    if (bypassed)
        proc.processBlockBypassed (buffer, midi);
    else
        proc.processBlock (buffer, midi);
    counting = false;
    return { allocations, deallocations, locks };
}
} // namespace

namespace
{
// Stores the compiler must keep, so that it keeps the allocations too.
void* volatile sink;
} // namespace

// Traced: `new int` is 1 allocation, `new std::vector<float>(100)` is 2 (the vector and its 100
// floats), and `HeapBlock`'s buffer is 1, so 4 in all. `delete p` is the only counted release,
// because `delete v` comes after counting stops. The `std::mutex` and the `CriticalSection` are
// expected to give one lock call each, 2 in all.
TEST (AudioThread, TheCountersSeeAllocationsAndLocks)
{
    allocations = deallocations = locks = 0;
    counting = true;
    auto* p = new int (3);
    sink = p;
    delete p;
    auto* v = new std::vector<float> (100);
    sink = v->data();
    juce::HeapBlock<float> block (64);  // the framework's buffers use malloc
    sink = block.get();
#if RWK_COUNT_LOCKS
    {
        std::mutex m;
        std::lock_guard<std::mutex> g (m);
        juce::CriticalSection cs;
        const juce::ScopedLock sl (cs);
    }
#endif
    counting = false;
    delete v;
    EXPECT_EQ (allocations, 4);
    EXPECT_EQ (deallocations, 1);
#if RWK_COUNT_LOCKS
    EXPECT_EQ (locks, 2);
#endif
}

TEST (AudioThread, BlocksAllocateNothingAndTakeNoLock)
{
    // Runs twice, first with stereo and then with mono buffers, each time on a fresh processor.
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        proc->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (settleRoom (*proc, 38918, 512, chans));

        Rng rng (41);
        juce::AudioBuffer<float> buffer (chans, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        long blocks = 0, roomsPosted = 0;
        Counts total;
        for (int b = 0; b < 3000; ++b)
        {
            // Outside the block, as the host, the editor and the timer would.
            midi.clear();
            for (int k = rng.below (4); k > 0; --k)
                addNoteOn (midi, rng.below (512), 36 + rng.below (41), 1 + rng.below (127));
            if (rng.below (6) == 0)
                addController (midi, rng.below (512), 1, rng.below (128));
            if (rng.below (6) == 0)
                addPitchWheel (midi, rng.below (512), rng.below (128), rng.below (128));
            if (rng.below (50) == 0)
                addController (midi, rng.below (512), rng.below (2) ? 120 : 123, 0);
            // UI messages are posted from outside the block, as the editor would post them; the
            // block must pick them up without allocating.
            for (int k = rng.below (5); k > 0; --k)
                proc->postUiMessage (rng.below (8), 36 + rng.below (41), (float) rng.uniform());
            if (rng.below (4) == 0)
            {
                const int j = rng.below (rwk::NUM_PARAMS - 1);
                setPlain (*proc, j, (float) (rwk::PARAM_SPECS[j].min
                                             + rng.uniform() * (rwk::PARAM_SPECS[j].max - rwk::PARAM_SPECS[j].min)));
            }
            if (b % 10 == 0)
            {
                // Every 300 blocks a new room size is set. The timer runs every 10 blocks, and
                // `roomsPosted` counts each run that turned the hand-over from not waiting to
                // waiting.
                if (b % 300 == 0)
                    setPlain (*proc, rwk::P_SIZE, (float) rng.uniform() * 0.3f);
                const bool waiting = Probe::roomHandOver (*proc).isWaiting();
                proc->timerCallback();
                roomsPosted += (! waiting && Probe::roomHandOver (*proc).isWaiting()) ? 1 : 0;
            }
            // At blocks 50, 150, 250 and so on, the test sleeps so that the loading thread gets
            // time, and later blocks then take up what it loaded.
            if (b % 100 == 50)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));  // let the loader work

            // The length is always between 1 and 512 and never above the 512 prepared, so no block
            // has a reason to grow its buffers.
            const int n = 1 + rng.below (512);
            buffer.setSize (chans, n, false, false, true);
            buffer.clear();
            // The host's bypass switches now and then, in the middle of fades too.
            const bool bypassed = (b / 150) % 3 == 1 || (b > 2000 && b % 7 == 0);
            const auto c = countedBlock (*proc, buffer, midi, bypassed);
            total.allocations += c.allocations;
            total.deallocations += c.deallocations;
            total.locks += c.locks;
            ++blocks;
        }
        EXPECT_EQ (total.allocations, 0) << chans;
        EXPECT_EQ (total.deallocations, 0) << chans;
        EXPECT_EQ (total.locks, 0) << chans;
        EXPECT_GE (roomsPosted, 5);  // responses were handed over and loaded by blocks
    }
}

// Prepared for 256 samples but given 1024, the first block may allocate once to grow and free the
// old storage. The 50 blocks of 1024 after it must reuse that storage.
TEST (AudioThread, OnlyALongerBlockThanPreparedAllocatesOnce)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (settleRoom (*proc, 38918, 256));

    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    addNoteOn (midi, 100, 60, 100);
    const auto grow = countedBlock (*proc, buffer, midi);
    EXPECT_EQ (grow.allocations, 1);
    EXPECT_LE (grow.deallocations, 1);
    EXPECT_EQ (grow.locks, 0);

    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        midi.clear();
        addNoteOn (midi, 500, 40 + b % 30, 90);
        const auto again = countedBlock (*proc, buffer, midi);
        ASSERT_EQ (again.allocations, 0);
        ASSERT_EQ (again.deallocations, 0);
        ASSERT_EQ (again.locks, 0);
    }
}

TEST (AudioThread, StartingAStageAfreshAllocatesNothingAndTakesNoLock)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (settleRoom (*proc, 38918, 512));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 60, 110);
    countedBlock (*proc, buffer, midi);
    midi.clear();

    // Every stage in turn starts afresh: the engine's voices, the room, the
    // compressor and the limiter.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Counts total;
    for (int b = 0; b < 4; ++b)
    {
        // Each turn puts a NaN into a different stage before the block, and that block must still
        // stay within `CEILING` while allocating nothing and taking no lock.
        if (b == 0)
            Probe::engine (*proc).setBend (std::nan (""));
        if (b == 1)
            Probe::wetGain (*proc).setCurrentAndTargetValue (nan);
        if (b == 2)
            Probe::compressor (*proc).processSample (0, nan);
        if (b == 3)
            Probe::limiter (*proc).gain = nan;
        buffer.clear();
        const auto c = countedBlock (*proc, buffer, midi);
        total.allocations += c.allocations;
        total.deallocations += c.deallocations;
        total.locks += c.locks;
        // The bend is set back after every block, so only block 0 runs with a NaN bend; the room,
        // compressor and limiter are left for the block itself to recover.
        Probe::engine (*proc).setBend (0.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::abs (buffer.getSample (ch, i)) <= CEILING) << b;
    }
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.deallocations, 0);
    EXPECT_EQ (total.locks, 0);
}
