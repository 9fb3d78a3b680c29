/*
 * Runs many system operations through an io_uring ring with few system calls, and closes many
 * descriptors in runs. Creating a ring sets up its descriptor and maps the queues shared with the
 * kernel. A run then fills submission entries batch by batch, publishes them, and waits until each
 * batch is answered before the next reuses the slots. Answers find their place in the results
 * through the index carried in each entry. The queue positions have no lock, so one ring serves
 * one run at a time.
 */
#include "platform/linux/batch_io.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tw::platform {

// Owns the memory shared with the kernel. MAP_FAILED marks a part not mapped yet, so the
// destructor can clean up after map stopped at any step.
struct IoRing::Maps {
    void* sq_map = MAP_FAILED;
    void* cq_map = MAP_FAILED;
    std::size_t sq_size = 0, cq_size = 0, sqes_size = 0;
    io_uring_sqe* sqes = static_cast<io_uring_sqe*>(MAP_FAILED);
    unsigned* sq_tail = nullptr;
    unsigned* sq_array = nullptr;
    unsigned sq_mask = 0, sq_entries = 0;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned cq_mask = 0;
    io_uring_cqe* cqes = nullptr;

    bool map(int fd, const io_uring_params& p) {
        // Each ring ends with its array, so the array's offset plus its length is the size to map.
        sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
        cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
        const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
        // With this feature one mapping holds both rings, so it must be as large as the larger of
        // them.
        if (single) sq_size = cq_size = std::max(sq_size, cq_size);
        sq_map = ::mmap(nullptr, sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                        IORING_OFF_SQ_RING);
        if (sq_map == MAP_FAILED) return false;
        cq_map = single ? sq_map
                        : ::mmap(nullptr, cq_size, PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
        if (cq_map == MAP_FAILED) return false;
        sqes_size = p.sq_entries * sizeof(io_uring_sqe);
        void* entries = ::mmap(nullptr, sqes_size, PROT_READ | PROT_WRITE,
                               MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
        if (entries == MAP_FAILED) return false;
        sqes = static_cast<io_uring_sqe*>(entries);
        auto* sq = static_cast<char*>(sq_map);
        auto* cq = static_cast<char*>(cq_map);
        // The kernel chooses the layout, so positions come from its offsets. Head and tail stay
        // pointers because they move; the masks are fixed and copied.
        sq_tail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
        sq_mask = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
        sq_array = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
        sq_entries = p.sq_entries;
        cq_head = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
        cq_tail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
        cq_mask = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
        cqes = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
        return true;
    }

    ~Maps() {
        if (sqes != MAP_FAILED) ::munmap(sqes, sqes_size);
        // A shared mapping is released once, through sq_map below.
        if (cq_map != MAP_FAILED && cq_map != sq_map) ::munmap(cq_map, cq_size);
        if (sq_map != MAP_FAILED) ::munmap(sq_map, sq_size);
    }
};

// Gives null when the kernel refuses a ring or a mapping fails; in the latter case the destructor
// of ring closes the descriptor.
std::unique_ptr<IoRing> IoRing::create() {
    io_uring_params p{};
    const int fd = static_cast<int>(::syscall(SYS_io_uring_setup, kEntries, &p));
    if (fd < 0) return nullptr;
    std::unique_ptr<IoRing> ring(new IoRing(fd));
    if (!ring->maps_->map(fd, p)) return nullptr;
    return ring;
}

IoRing::IoRing(int fd) : fd_(fd), maps_(std::make_unique<Maps>()) {}

IoRing::~IoRing() {
    // Members are destroyed only after this body, so the reset is what unmaps the queues before
    // the descriptor is closed.
    maps_.reset();
    ::close(fd_);
}

// Results must already have count elements, as answers beyond its size are dropped. With 64
// entries, 150 operations go as 64, 64 and 22. After false, some results may be filled and others
// untouched.
bool IoRing::run(std::size_t count, const Prepare& prepare, std::vector<int>& results) {
    Maps& m = *maps_;
    for (std::size_t first = 0; first < count; first += m.sq_entries) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(m.sq_entries, count - first));
        unsigned tail = *m.sq_tail;
        for (unsigned k = 0; k < n; ++k) {
            // The tail counts on without being wrapped; the mask picks the slot, so with 64
            // entries a tail of 70 uses slot 6.
            const unsigned index = tail & m.sq_mask;
            io_uring_sqe& sqe = m.sqes[index];
            std::memset(&sqe, 0, sizeof sqe);
            prepare(first + k, sqe);
            // Set after prepare, so nothing it writes to the entry can lose the index that reap
            // depends on.
            sqe.user_data = first + k;
            m.sq_array[index] = index;
            ++tail;
        }
        // The release order makes the filled entries visible to the kernel before the new tail.
        std::atomic_ref<unsigned>(*m.sq_tail).store(tail, std::memory_order_release);
        if (!submit_and_reap(n, first, results)) return false;
    }
    return true;
}

// Hands the n queued entries to the kernel and collects every answer.
bool IoRing::submit_and_reap(unsigned n, std::size_t first, std::vector<int>& results) {
    unsigned to_submit = n, answered = 0, submitted = 0;
    int refusals = 0;
    while (to_submit > 0 || answered < submitted) {
        // Asks for at least one completion, so the thread sleeps in the kernel instead of
        // spinning.
        const long r =
            ::syscall(SYS_io_uring_enter, fd_, to_submit, 1u, IORING_ENTER_GETEVENTS, nullptr, 0);
        // Zero is a normal return from a pure wait, but with entries still queued it means none
        // were taken.
        const bool progress = r > 0 || (r == 0 && to_submit == 0);
        if (r > 0) {
            // The kernel may take only part: of 64 queued, a return of 40 leaves 24 for the next
            // round.
            to_submit -= static_cast<unsigned>(r);
            submitted += static_cast<unsigned>(r);
        }
        // Reaped even after a failed call: it keeps answers that did arrive and frees completion
        // slots. It makes no system call, so errno below still belongs to the enter call.
        answered += reap(first, results);
        if (progress) continue;
        // Refusals add up over the whole batch and are not reset by progress; the 101st gives up.
        const bool passing = r == 0 || errno == EINTR || errno == EAGAIN || errno == EBUSY;
        // Entries the kernel has not taken must never run later: the ring
        // is given up, and its user does on its own what was not answered.
        if (!passing || ++refusals > 100) return false;
    }
    return true;
}

// Takes what is there without waiting. The acquire load ensures the completions are read only
// after the kernel wrote them.
unsigned IoRing::reap(std::size_t first, std::vector<int>& results) {
    Maps& m = *maps_;
    unsigned head = *m.cq_head;
    const unsigned tail = std::atomic_ref<unsigned>(*m.cq_tail).load(std::memory_order_acquire);
    unsigned count = 0;
    for (; head != tail; ++head, ++count) {
        const io_uring_cqe& cqe = m.cqes[head & m.cq_mask];
        // An answer outside the expected indexes is not stored but still counts as consumed.
        if (cqe.user_data >= first && cqe.user_data < results.size())
            results[cqe.user_data] = cqe.res;
    }
    // Hands the slots back only after they were read, as the kernel may overwrite them from here
    // on.
    std::atomic_ref<unsigned>(*m.cq_head).store(head, std::memory_order_release);
    return count;
}

void close_descriptors(std::vector<int> fds) {
    // Sorting puts neighbouring numbers together: 7, 3, 5, 4 becomes one range call for 3 to 5 and
    // a plain close for 7.
    std::sort(fds.begin(), fds.end());
    for (std::size_t i = 0; i < fds.size();) {
        std::size_t j = i;
        while (j + 1 < fds.size() && fds[j + 1] == fds[j] + 1) ++j;
        // Every number of such a run is one of ours, so nothing else can be
        // closed by it. close_range fails as a whole (too old a kernel, a
        // filter), never part-way: the descriptors are then closed one by one.
        if (j == i ||
            ::close_range(static_cast<unsigned>(fds[i]), static_cast<unsigned>(fds[j]), 0) != 0) {
            for (std::size_t k = i; k <= j; ++k) ::close(fds[k]);
        }
        i = j + 1;
    }
}

}  // namespace tw::platform
