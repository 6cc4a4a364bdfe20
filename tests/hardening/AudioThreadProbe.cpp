/*
 * Records allocations, lock acquisitions and waits made by a thread while probing is on. Each
 * __wrap_ function follows the linker's --wrap naming: it notes an event with a backtrace and then
 * calls the matching __real_ function unchanged. Events go into a fixed array through an atomic
 * counter, and a flag marks any that did not fit. begin and end switch a thread-local flag, so
 * only the calling thread records. events copies what was kept, and functionsOf and describe turn
 * the frames into demangled names, reading the executable's ELF symbol table for functions that
 * dladdr cannot name.
 */
#include "AudioThreadProbe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fstream>
#include <iterator>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{
using tv16::test::ProbeEvent;

// Events past this count are still counted but are not stored.
constexpr int kCapacity = 4096;
// Static storage lets note record an event without allocating; it runs inside the malloc wrapper,
// so an allocation there would call back into itself.
ProbeEvent recorded[kCapacity];
// Can climb past kCapacity, so readers must clamp it.
std::atomic<int> numRecorded { 0 };
std::atomic<bool> lost { false };

// Only a thread that has called begin records anything; other threads pass straight through the
// wrappers.
thread_local bool probing = false;
thread_local bool inside = false;  // the unwinder may allocate or lock: never record ourselves

// Reserves a slot with fetch_add and fills it with the event's kind, its object and a backtrace,
// or sets lost once the array is full.
void note (ProbeEvent::Kind kind, const void* object) noexcept
{
    if (! probing || inside)
        return;
    inside = true;
    const int index = numRecorded.fetch_add (1);
    if (index < kCapacity)
    {
        auto& e = recorded[index];
        e.kind = kind;
        e.object = object;
        // The depth is however many frames backtrace actually stored, up to the size of the frames
        // array.
        e.depth = backtrace (e.frames, static_cast<int> (std::size (e.frames)));
    }
    else
        lost = true;
    inside = false;
}
} // namespace

extern "C"
{
// These declarations name the original functions that the wrappers forward to.
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
void* __real_aligned_alloc (size_t, size_t);
int __real_posix_memalign (void**, size_t, size_t);
int __real_pthread_mutex_lock (pthread_mutex_t*);
int __real_pthread_mutex_trylock (pthread_mutex_t*);
int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
int __real_pthread_spin_lock (pthread_spinlock_t*);
int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
int __real_sem_wait (sem_t*);
int __real_sem_timedwait (sem_t*, const struct timespec*);
// juce::SpinLock::enter() const: the object comes first, as for any member function.
void __real__ZNK4juce8SpinLock5enterEv (const void*);

// Allocation events carry no object. Each allocation wrapper passes its arguments and result
// through unchanged.
void* __wrap_malloc (size_t size)
{
    note (ProbeEvent::Kind::allocation, nullptr);
    return __real_malloc (size);
}

void* __wrap_calloc (size_t count, size_t size)
{
    note (ProbeEvent::Kind::allocation, nullptr);
    return __real_calloc (count, size);
}

void* __wrap_realloc (void* p, size_t size)
{
    note (ProbeEvent::Kind::allocation, nullptr);
    return __real_realloc (p, size);
}

void* __wrap_aligned_alloc (size_t alignment, size_t size)
{
    note (ProbeEvent::Kind::allocation, nullptr);
    return __real_aligned_alloc (alignment, size);
}

int __wrap_posix_memalign (void** p, size_t alignment, size_t size)
{
    note (ProbeEvent::Kind::allocation, nullptr);
    return __real_posix_memalign (p, alignment, size);
}

// The lock's address is recorded as the event's object, so events on the same lock can be matched.
// A trylock counts as a lock even if it fails.
int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
{
    note (ProbeEvent::Kind::mutexLock, m);
    return __real_pthread_mutex_lock (m);
}

int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)
{
    note (ProbeEvent::Kind::mutexLock, m);
    return __real_pthread_mutex_trylock (m);
}

int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    note (ProbeEvent::Kind::mutexLock, l);
    return __real_pthread_rwlock_rdlock (l);
}

int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    note (ProbeEvent::Kind::mutexLock, l);
    return __real_pthread_rwlock_wrlock (l);
}

int __wrap_pthread_spin_lock (pthread_spinlock_t* l)
{
    // On glibc pthread_spinlock_t is volatile-qualified, so the pointer passes through volatile
    // void* and the volatile is then cast away to fit note's const void* parameter.
    note (ProbeEvent::Kind::mutexLock, const_cast<const void*> (static_cast<volatile void*> (l)));
    return __real_pthread_spin_lock (l);
}

// A condition wait is recorded against the condition variable, not the mutex.
int __wrap_pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    note (ProbeEvent::Kind::wait, c);
    return __real_pthread_cond_wait (c, m);
}

int __wrap_pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    note (ProbeEvent::Kind::wait, c);
    return __real_pthread_cond_timedwait (c, m, t);
}

int __wrap_sem_wait (sem_t* s)
{
    note (ProbeEvent::Kind::wait, s);
    return __real_sem_wait (s);
}

int __wrap_sem_timedwait (sem_t* s, const struct timespec* t)
{
    note (ProbeEvent::Kind::wait, s);
    return __real_sem_timedwait (s, t);
}

// Records the SpinLock object, which arrives as the first argument.
void __wrap__ZNK4juce8SpinLock5enterEv (const void* self)
{
    note (ProbeEvent::Kind::spinLock, self);
    __real__ZNK4juce8SpinLock5enterEv (self);
}
} // extern "C"

namespace
{
// The framework builds the instrument with hidden visibility, so its functions are not in the
// dynamic symbol table that dladdr reads: name them from the program's own ELF symbol table.
class ProgramSymbols
{
public:
    // Reads the whole executable into memory. If it is too short or is not 64-bit ELF, symbols
    // stays empty and every lookup returns null.
    ProgramSymbols()
    {
        std::ifstream in ("/proc/self/exe", std::ios::binary);
        const std::vector<char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (file.size() < sizeof (Elf64_Ehdr))
            return;
        Elf64_Ehdr header;
        std::memcpy (&header, file.data(), sizeof header);
        if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
            return;
        // Copies section header i out of the buffer with memcpy rather than pointing into it.
        auto section = [&] (size_t i) {
            Elf64_Shdr s;
            std::memcpy (&s, file.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
            return s;
        };
        for (size_t i = 0; i < header.e_shnum; ++i)
        {
            const auto table = section (i);
            if (table.sh_type != SHT_SYMTAB)
                continue;
            // A symbol table's sh_link names the section that holds its name strings.
            const auto strings = section (table.sh_link);
            for (size_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
            {
                Elf64_Sym sym;
                std::memcpy (&sym, file.data() + table.sh_offset + k * sizeof (Elf64_Sym), sizeof sym);
                // Keeps only function symbols with a nonzero address; a zero size is stored as 1,
                // so the function's first address still matches.
                if (ELF64_ST_TYPE (sym.st_info) == STT_FUNC && sym.st_value != 0)
                    symbols.push_back ({ sym.st_value, std::max<uintptr_t> (sym.st_size, 1),
                                         file.data() + strings.sh_offset + sym.st_name });
            }
        }
        // Sorting by start address is what lets nameAt use a binary search.
        std::sort (symbols.begin(), symbols.end(), [] (const Symbol& a, const Symbol& b) { return a.start < b.start; });
    }

    // upper_bound finds the first symbol starting after offset, and the symbol just before it is
    // the only candidate. With symbols at 0x1000 (size 0x40) and 0x1100, offset 0x1020 gives the
    // first name, while 0x1080 falls in the gap and gives null.
    const char* nameAt (uintptr_t offset) const
    {
        auto it = std::upper_bound (symbols.begin(), symbols.end(), offset,
                                    [] (uintptr_t o, const Symbol& s) { return o < s.start; });
        if (it == symbols.begin())
            return nullptr;
        --it;
        return offset < it->start + it->size ? it->name.c_str() : nullptr;
    }

private:
    struct Symbol
    {
        uintptr_t start;
        uintptr_t size;
        // A copy of the name, because the file buffer it was read from is freed when the
        // constructor returns.
        std::string name;
    };
    std::vector<Symbol> symbols;
};

// Looks up only addresses in the module that contains this code; dladdr on a local static anchor
// finds that module's base. The table is built on the first call.
const char* programFunctionAt (const void* address, const Dl_info& info)
{
    static const ProgramSymbols program;
    Dl_info self {};
    static const int anchor = 0;
    if (dladdr (&anchor, &self) == 0 || info.dli_fbase != self.dli_fbase)
        return nullptr;
    // The lookup uses the offset from the module's load base as the symbol value.
    return program.nameAt (reinterpret_cast<uintptr_t> (address) - reinterpret_cast<uintptr_t> (info.dli_fbase));
}
} // namespace

namespace tv16::test::probe
{
// Makes one backtrace call before probing starts, so whatever the first call needs to set up
// happens outside a probed stretch.
void warmUp()
{
    void* frames[4];
    backtrace (frames, 4);
}

// Resets the shared counter and flag before enabling recording for this thread.
void begin()
{
    numRecorded = 0;
    lost = false;
    probing = true;
}

void end()
{
    probing = false;
}

std::vector<ProbeEvent> events()
{
    // The counter includes dropped events, so it is clamped to the stored ones.
    const int n = std::min (numRecorded.load(), kCapacity);
    return { recorded, recorded + n };
}

bool overflowed()
{
    return lost.load();
}

// Returns one entry per recorded frame, using "?" for any frame that cannot be named.
std::vector<std::string> functionsOf (const ProbeEvent& event)
{
    std::vector<std::string> names;
    for (int i = 0; i < event.depth; ++i)
    {
        Dl_info info {};
        // A return address points after the call; step back into it to find the caller.
        const auto* address = static_cast<const char*> (event.frames[i]) - 1;
        if (dladdr (address, &info) == 0)
        {
            names.emplace_back ("?");
            continue;
        }
        // Prefers the dynamic symbol name and falls back to the executable's own symbol table.
        const char* symbol = info.dli_sname != nullptr ? info.dli_sname : programFunctionAt (address, info);
        if (symbol == nullptr)
        {
            names.emplace_back ("?");
            continue;
        }
        int status = 0;
        // __cxa_demangle returns a malloc'd buffer and status 0 on success. Names that are not
        // mangled C++ fail, and the raw symbol is used instead.
        char* demangled = abi::__cxa_demangle (symbol, nullptr, nullptr, &status);
        names.emplace_back (status == 0 && demangled != nullptr ? demangled : symbol);
        std::free (demangled);
    }
    return names;
}

std::string describe (const ProbeEvent& event)
{
    // Indexed by the enum's value, so this list must follow the declaration order of
    // ProbeEvent::Kind.
    static const char* const kinds[] = { "allocation", "mutex lock", "spin lock", "wait" };
    std::string text = kinds[static_cast<int> (event.kind)];
    for (const auto& name : functionsOf (event))
        text += "\n    " + name.substr (0, 160);
    return text;
}
} // namespace tv16::test::probe
