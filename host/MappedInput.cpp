#include "MappedInput.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace host {
namespace {

// One entry per live mapping. The handler reads it without a lock (no lock is safe in a signal
// handler): `start` is set last when an entry is taken and cleared first when it is given back,
// so the handler never sees a range that is not mapped by the entry's owner.
struct MappingSlot {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> truncated{false};
};

// More inputs than this mapped at once (never with the batch's 256 jobs at most) are read
// without a mapping.
constexpr std::size_t kMappingSlots = 1024;
std::array<MappingSlot, kMappingSlots> g_slots;
std::mutex g_slotsMutex;  // taking and giving back entries, never in the handler

struct sigaction g_previousBusAction {};

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void PassOnBusError(int signal, siginfo_t* info, void* context) {
    if ((g_previousBusAction.sa_flags & SA_SIGINFO) != 0 &&
        g_previousBusAction.sa_sigaction != nullptr) {
        g_previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN) {
        g_previousBusAction.sa_handler(signal);
        return;
    }
    // Returning re-runs the faulting access, which now ends the process as it would have.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &defaultAction, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappingSlot& slot : g_slots) {
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        const std::size_t length = slot.length.load(std::memory_order_relaxed);
        if (start == 0 || address < start || address >= start + length) {
            continue;
        }
        // Zero pages from the faulting one to the end of the mapping: later reads find zeros there
        // instead of faulting again.
        const std::size_t intoPage = address & (PageSize() - 1);
        char* page = static_cast<char*>(info->si_addr) - intoPage;
        void* replaced = ::mmap(page, start + length - (address - intoPage), PROT_READ,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (replaced == MAP_FAILED) {
            break;  // the access cannot go on: end as the signal would have
        }
        slot.truncated.store(true, std::memory_order_release);
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    PassOnBusError(signal, info, context);
}

void InstallBusErrorHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

std::size_t RoundedToPages(std::size_t size) {
    return (size + PageSize() - 1) & ~(PageSize() - 1);
}

}  // namespace

std::unique_ptr<MappedInput> MappedInput::Map(int fd, off_t size) {
    if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    InstallBusErrorHandler();
    const auto length = static_cast<std::size_t>(size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const std::lock_guard lock(g_slotsMutex);
    for (std::size_t index = 0; index < g_slots.size(); ++index) {
        MappingSlot& slot = g_slots[index];
        if (slot.start.load(std::memory_order_relaxed) != 0) {
            continue;
        }
        slot.truncated.store(false, std::memory_order_relaxed);
        slot.length.store(RoundedToPages(length), std::memory_order_relaxed);
        slot.start.store(reinterpret_cast<std::uintptr_t>(mapped), std::memory_order_release);
        return std::unique_ptr<MappedInput>(
            new MappedInput(static_cast<const char*>(mapped), length, index));
    }
    ::munmap(mapped, length);
    errno = EMFILE;
    return nullptr;
}

MappedInput::MappedInput(const char* data, std::size_t size, std::size_t slot)
    : data_(data), size_(size), slot_(slot) {}

MappedInput::~MappedInput() {
    {
        const std::lock_guard lock(g_slotsMutex);
        g_slots[slot_].start.store(0, std::memory_order_release);
    }
    ::munmap(const_cast<char*>(data_), size_);
}

bool MappedInput::Truncated() const {
    return g_slots[slot_].truncated.load(std::memory_order_acquire);
}

}  // namespace host
