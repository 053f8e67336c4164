/*
 * Runs jobs in forked worker processes, each joined to the parent by its own Unix seqpacket
 * socket, with one reply per job. MessageWriter and MessageReader lay out message bytes as 64-bit
 * host-order words, with each string led by its length. The parent hands a worker a job with Send,
 * then calls Wait for the next reply or for a worker's end; Restart replaces a worker. The
 * destructor kills busy workers, closes every socket so idle ones exit, and reaps them all.
 */
#include "platform/WorkerProcesses.h"

#include "platform/TestHooks.h"

#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Jobs and replies hold paths, passwords and reasons; anything longer is a fault.
constexpr std::size_t kLargestMessage = std::size_t{64} * 1024;
// Leads every message: an empty one would read as the end of the socket.
constexpr char kMessageMark = 'M';

// Sends `message` and its descriptor, if any; false when the peer is gone.
bool SendMessage(int socket, const WorkerMessage& message) {
    // A message of kLargestMessage bytes or more is refused: with the mark it would outgrow the
    // receiver's buffer of kLargestMessage bytes and arrive truncated.
    if (message.bytes.size() >= kLargestMessage) {
        return false;
    }
    char mark = kMessageMark;
    iovec parts[2] = {{&mark, 1}, {const_cast<char*>(message.bytes.data()), message.bytes.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    // Control space is attached only when a descriptor goes along. The SCM_RIGHTS entry has the
    // kernel install a duplicate of that descriptor in the receiver.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    if (message.descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        cmsghdr* carried = CMSG_FIRSTHDR(&header);
        carried->cmsg_level = SOL_SOCKET;
        carried->cmsg_type = SCM_RIGHTS;
        carried->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(carried), &message.descriptor, sizeof(int));
    }
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of SIGPIPE. The check
        // below needs the whole record, mark included.
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.bytes.size() + 1);
}

enum class Received { kMessage, kEnded, kFault };

Received ReceiveMessage(int socket, std::vector<char>& buffer, WorkerMessage& message) {
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    ssize_t received = 0;
    do {
        // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives.
        received = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    message.descriptor = -1;
    for (cmsghdr* carried = CMSG_FIRSTHDR(&header); carried != nullptr;
         carried = CMSG_NXTHDR(&header, carried)) {
        if (carried->cmsg_level == SOL_SOCKET && carried->cmsg_type == SCM_RIGHTS &&
            carried->cmsg_len >= CMSG_LEN(sizeof(int))) {
            std::memcpy(&message.descriptor, CMSG_DATA(carried), sizeof(int));
        }
    }
    if (received <= 0) {
        // A zero-byte read means the peer closed the socket; every real message carries at least
        // the mark, so none reads as zero. A reset connection also counts as ended.
        return received == 0 || errno == ECONNRESET ? Received::kEnded : Received::kFault;
    }
    // MSG_TRUNC means the record outgrew the buffer, and MSG_CTRUNC that a descriptor did not fit.
    // Either of these, or a missing mark, is a protocol fault.
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || buffer[0] != kMessageMark) {
        if (message.descriptor >= 0) {
            ::close(message.descriptor);
            message.descriptor = -1;
        }
        return Received::kFault;
    }
    // The mark is dropped, so an empty job arrives as an empty string.
    message.bytes.assign(buffer.data() + 1, static_cast<std::size_t>(received) - 1);
    return Received::kMessage;
}

// The life of a worker: one reply per job until the socket ends. Never returns.
[[noreturn]] void ServeJobs(int socket, const WorkerProcesses::JobRoutine& routine) {
    // The buffer is sized once and reused for every job this worker serves.
    std::vector<char> buffer(kLargestMessage);
    for (;;) {
        WorkerMessage job;
        // Both an ended socket and a fault end the worker. _exit skips the destructors and atexit
        // handlers inherited from the parent.
        if (ReceiveMessage(socket, buffer, job) != Received::kMessage) {
            ::_exit(0);
        }
        if (job.descriptor >= 0) {
            ::close(job.descriptor);  // jobs carry none
        }
        WorkerMessage reply = routine(job.bytes);
        const bool sent = SendMessage(socket, reply);
        // The worker closes its copy of the reply's descriptor whether or not it was sent; on
        // success the parent holds its own duplicate.
        if (reply.descriptor >= 0) {
            ::close(reply.descriptor);
        }
        if (!sent) {
            ::_exit(0);
        }
    }
}

}  // namespace

MessageWriter& MessageWriter::Put(std::uint64_t value) {
    char bytes[sizeof(value)];
    std::memcpy(bytes, &value, sizeof(value));
    bytes_.append(bytes, sizeof(value));
    return *this;
}

MessageWriter& MessageWriter::Put(const std::string& text) {
    Put(static_cast<std::uint64_t>(text.size()));
    bytes_ += text;
    return *this;
}

bool MessageReader::Get(std::uint64_t& value) {
    // Written as a difference so the check cannot overflow; at_ only advances after a passing
    // check.
    if (bytes_.size() - at_ < sizeof(value)) {
        return false;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof(value));
    at_ += sizeof(value);
    return true;
}

bool MessageReader::Get(std::string& text) {
    std::uint64_t size = 0;
    // A size larger than the bytes that remain fails before assign is reached. The length word
    // stays consumed.
    if (!Get(size) || bytes_.size() - at_ < size) {
        return false;
    }
    text.assign(bytes_, at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
}

bool MessageReader::Get(bool& value) {
    std::uint64_t number = 0;
    if (!Get(number)) {
        return false;
    }
    value = number != 0;
    return true;
}

bool MessageReader::Get(std::uint32_t& value) {
    std::uint64_t number = 0;
    if (!Get(number)) {
        return false;
    }
    // The upper 32 bits are dropped without a check.
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Workers start in order until the first failure. startError_ is set only when none started, so a
// partial pool runs with fewer workers and no error.
WorkerProcesses::WorkerProcesses(int count, JobRoutine routine) : routine_(std::move(routine)) {
    for (int i = 0; i < count; ++i) {
        Worker worker;
        std::string error;
        if (!Start(worker, error)) {
            if (workers_.empty()) {
                startError_ = error;
            }
            break;
        }
        workers_.push_back(worker);
    }
}

WorkerProcesses::~WorkerProcesses() {
    // Busy workers are killed first: a worker reads its socket only between jobs, so closing the
    // socket would not stop a job in progress.
    KillBusy();
    for (Worker& worker : workers_) {
        if (worker.socket >= 0) {
            ::close(worker.socket);  // an idle worker exits when its socket ends
        }
    }
    for (Worker& worker : workers_) {
        if (worker.pid > 0) {
            int status = 0;
            // Retried on EINTR; blocks until each remaining worker has exited, so none is left
            // unreaped.
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

bool WorkerProcesses::Start(Worker& worker, std::string& error) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of any program a later exec starts. SOCK_SEQPACKET keeps
    // each job and each reply a single record.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(0);  // the parent died before the signal was asked for
        }
        ::signal(SIGINT, SIG_IGN);
        SetTestRunProcess(parent);
        // Nothing of the run stays open here but the socket: not the other workers' sockets (they
        // would never see theirs end), not the password file and its lock (the next run must find
        // it free the moment this run is gone), not the pending copies the run holds.
        const auto socket = static_cast<unsigned>(ends[1]);
        ::close_range(3, socket - 1, 0);
        ::close_range(socket + 1, ~0u, 0);
        // ServeJobs never returns, so the child never runs the parent's code below.
        ServeJobs(ends[1], routine_);
    }
    ::close(ends[1]);
    // The parent keeps ends[0]. Closing its copy of the child's end lets the parent's reads see
    // the socket end when the child exits.
    worker = Worker{pid, ends[0], 0, false};
    return true;
}

bool WorkerProcesses::Send(int index, const std::string& job) {
    Worker& worker = workers_[static_cast<std::size_t>(index)];
    // The job is counted even when the send fails, so Wait still looks at this worker and reports
    // it stopped.
    ++worker.outstanding;
    if (worker.stopped || !SendMessage(worker.socket, WorkerMessage{job, -1})) {
        worker.stopped = true;  // Wait reports it
        return false;
    }
    return true;
}

std::string WorkerProcesses::Reap(Worker& worker) {
    ::close(worker.socket);
    worker.socket = -1;
    int status = 0;
    pid_t reaped = 0;
    do {
        // Blocks until the worker exits. Every caller either kills the worker first or has already
        // seen its socket end.
        reaped = ::waitpid(worker.pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    worker.pid = -1;
    worker.outstanding = 0;
    worker.stopped = true;
    if (reaped < 0) {
        return std::strerror(errno);
    }
    if (WIFSIGNALED(status)) {
        return ::strsignal(WTERMSIG(status));
    }
    return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
}

namespace {

// Field by field: GCC 12 at -O3 takes a moved-from temporary Event for uninitialised.
void SetEvent(WorkerProcesses::Event& event, int worker, bool stopped, WorkerMessage reply,
              std::string howStopped) {
    event.worker = worker;
    event.stopped = stopped;
    event.reply.bytes.swap(reply.bytes);
    event.reply.descriptor = reply.descriptor;
    event.howStopped.swap(howStopped);
}

}  // namespace

bool WorkerProcesses::Wait(Event& event) {
    // The receive buffer is allocated on the first Wait and kept for later calls.
    if (buffer_.empty()) {
        buffer_.resize(kLargestMessage);
    }
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<int> indexes;
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& worker = workers_[i];
            // Only workers with outstanding jobs are looked at, so an idle worker that died is
            // seen only after its next Send.
            if (worker.outstanding == 0) {
                continue;
            }
            if (worker.stopped) {  // a job could not be sent
                // A worker stopped in Send may still be running, so it is killed before Reap waits
                // for it.
                if (worker.pid > 0) {
                    ::kill(worker.pid, SIGKILL);
                }
                SetEvent(event, static_cast<int>(i), true, {}, Reap(worker));
                return true;
            }
            watched.push_back({worker.socket, POLLIN, 0});
            indexes.push_back(static_cast<int>(i));
        }
        // No outstanding job anywhere: false tells the caller there is nothing left to wait for.
        if (watched.empty()) {
            return false;
        }
        // A timeout of -1 waits without limit.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                SetEvent(event, -1, false, {},
                         {});  // a signal arrived: the caller looks at what it changed
                return true;
            }
            return false;
        }
        // Each call handles only the first ready worker; the others stay ready for the next Wait.
        // For example, with workers 0 and 2 both ready, this call returns worker 0's reply.
        for (std::size_t k = 0; k < watched.size(); ++k) {
            if (watched[k].revents == 0) {
                continue;
            }
            const int index = indexes[k];
            Worker& worker = workers_[static_cast<std::size_t>(index)];
            WorkerMessage reply;
            const Received received = ReceiveMessage(worker.socket, buffer_, reply);
            if (received == Received::kMessage) {
                --worker.outstanding;
                SetEvent(event, index, false, std::move(reply), {});
                return true;
            }
            if (received == Received::kFault) {
                ::kill(worker.pid, SIGKILL);  // a worker that breaks the protocol is not trusted
            }
            // Reap drops the worker's other outstanding jobs along with it.
            SetEvent(event, index, true, {}, Reap(worker));
            return true;
        }
    }
}

bool WorkerProcesses::Restart(int index, std::string& error) {
    Worker& worker = workers_[static_cast<std::size_t>(index)];
    // pid is -1 after Reap, so a worker already reported stopped is not killed or reaped twice.
    if (worker.pid > 0) {
        ::kill(worker.pid, SIGKILL);
        Reap(worker);
    }
    Worker started;
    if (!Start(started, error)) {
        return false;
    }
    // The slot is overwritten only on success. On failure it keeps the reaped worker, with pid -1
    // and stopped set.
    worker = started;
    return true;
}

void WorkerProcesses::KillBusy() {
    // This only sends the signal; the destructor reaps these workers afterwards.
    for (Worker& worker : workers_) {
        if (worker.outstanding > 0 && worker.pid > 0) {
            ::kill(worker.pid, SIGKILL);
        }
    }
}
