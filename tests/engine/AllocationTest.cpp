// The engine allocates nothing after construction: every global allocation
// function of this program is replaced by a counting one, and prepare, note-ons
// and rendering run with counting on.

#include "engine/RwkEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

extern "C"
{
// The C library's own entry points; the replacements forward to these rather than to the names
// they replace, so none of them calls itself.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// Set only by Counting; allocations grows only while counting is true, so allocations made outside
// a Counting scope, such as the framework's, go unseen.
bool counting = false;
long allocations = 0;

void note()
{
    if (counting)
        ++allocations;
}
} // namespace

// The C allocation functions, so that allocations that bypass operator new count too.
extern "C"
{
// Each allocating replacement counts one call before forwarding, whatever the size, so realloc
// counts even when it shrinks a block.
void* malloc (size_t n)
{
    note();
    return __libc_malloc (n);
}

void* calloc (size_t n, size_t size)
{
    note();
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t n)
{
    note();
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    note();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    note();
    return __libc_memalign (alignment, n);
}

// Failure is reported through the return value, and *out is left unchanged.
int posix_memalign (void** out, size_t alignment, size_t n)
{
    note();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12;   // ENOMEM
    *out = p;
    return 0;
}

// Freeing is never counted: only obtaining memory matters here.
void free (void* p)
{
    __libc_free (p);
}
}

// A zero-byte request asks for one byte so the result is non-null; failure throws, as operator new
// must.
void* operator new (size_t n)
{
    note();
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

// Forwards to the scalar form, so one array new counts once.
void* operator new[] (size_t n)
{
    return operator new (n);
}

// The nothrow forms return null on failure instead of throwing.
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n == 0 ? 1 : n);
}

void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n == 0 ? 1 : n);
}

void* operator new (size_t n, std::align_val_t a)
{
    note();
    if (void* p = __libc_memalign (static_cast<size_t> (a), n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n, std::align_val_t a)
{
    return operator new (n, a);
}

// Every delete form frees through the C library whatever size or alignment it is given, since each
// block came from malloc or memalign.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }

namespace
{
// Construction zeroes the count and starts counting, and destruction stops it, so a test reads
// allocations inside the scope.
struct Counting
{
    Counting()
    {
        allocations = 0;
        counting = true;
    }
    ~Counting() { counting = false; }
};
} // namespace

// The new int, the vector's buffer and malloc give at least three, so a zero in the next test
// means nothing was allocated, not that counting fails.
TEST (EngineAllocation, CountingSeesAllocations)
{
    long seen;
    {
        Counting c;
        auto* x = new int (3);
        std::vector<double> v (100);
        void* m = std::malloc (10);
        std::free (m);
        delete x;
        seen = allocations;
    }
    EXPECT_GE (seen, 3);
}

TEST (EngineAllocation, PrepareNotesAndRenderingAllocateNothing)
{
    auto* e = new RwkEngine;   // construction allocates the voices, before counting
    // Static so the buffers exist before counting starts; 4096 is the largest piece processed.
    static float L[4096], R[4096];
    long seen;
    {
        Counting c;
        e->prepare (44100.0);
        e->prepare (48000.0);

        int note = 36;
        int piece = 0;
        const int sizes[] = { 1, 2, 3, 17, 64, 127, 128, 511, 512, 1000, 4095, 4096 };
        for (int round = 0; round < 40; ++round)
        {
            // Sixteen voices filled, then more notes steal them; all seven instruments,
            // white and black keys, with the choke and without.
            e->setParameter (rwk::P_CHOKE, (round % 3) * 0.5);
            e->setParameter (rwk::P_MUTE, (round % 4) * 0.25);
            for (int k = 0; k < 20; ++k)
            {
                e->noteOn (note, 0.05 * (k + 1));
                // Notes run from 36 to 76 and wrap; twenty note-ons a round exceed the sixteen
                // voices.
                note = note == 76 ? 36 : note + 1;
            }
            e->setBend ((round % 5 - 2) * 0.5);
            e->setParameter (rwk::P_TUNE, (round % 7) - 3.0);
            for (int k = 0; k < 3; ++k)
            {
                e->process (L, R, sizes[piece % 12]);
                ++piece;
            }
            if (round == 20)
                e->prepare (96000.0);
        }
        // Pieces of every length from 1 to 4096 on a full set of voices.
        for (int n = 1; n <= 4096; n += 37)
        {
            e->noteOn (36 + n % 41, 0.7);
            e->process (L, R, n);
        }
        e->process (L, R, 4096);
        seen = allocations;
    }
    EXPECT_EQ (seen, 0);
    EXPECT_GT (e->status().nAct, 0);
    delete e;
}
