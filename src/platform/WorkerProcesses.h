// Worker processes: single-threaded copies of this process (made with fork) that take jobs over a
// Unix socket and answer each job with one reply, in the order the jobs were sent; a reply may
// carry an open descriptor. A worker
// ignores SIGINT (a Ctrl-C in a terminal reaches the whole process group; the process that
// started the workers decides what it ends), dies with that process, and exits when its socket is
// closed. Replies are read by the starting process only; workers never share its other work.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bytes and at most one descriptor (-1 for none), which whoever holds the message owns.
struct WorkerMessage {
    std::string bytes;
    int descriptor = -1;
};

// The fields of a message, written in order.
class MessageWriter {
  public:
    MessageWriter& Put(std::uint64_t value);
    MessageWriter& Put(const std::string& text);
    MessageWriter& Put(bool value) { return Put(std::uint64_t{value ? 1u : 0u}); }
    std::string Take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads the fields back in the order they were written; every Get is false once the message is
// shorter than what is asked for.
class MessageReader {
  public:
    explicit MessageReader(const std::string& bytes) : bytes_(bytes) {}
    bool Get(std::uint64_t& value);
    bool Get(std::string& text);
    bool Get(bool& value);
    bool Get(std::uint32_t& value);

  private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

class WorkerProcesses {
  public:
    // Runs in a worker for each job: gets the job's bytes and returns the reply, whose descriptor
    // (if any) the worker closes once it is sent.
    using JobRoutine = std::function<WorkerMessage(const std::string& job)>;

    // What Wait saw: a worker's reply, or that it stopped (with how, e.g. "Killed"); no worker
    // (-1) when a signal ended the wait.
    struct Event {
        int worker = -1;
        bool stopped = false;
        WorkerMessage reply;
        std::string howStopped;
    };

    // Starts `count` workers; fewer when the system refuses more (Count() says how many).
    WorkerProcesses(int count, JobRoutine routine);
    // Lets idle workers exit and kills those with jobs outstanding, then waits for all of them.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    int Count() const { return static_cast<int>(workers_.size()); }
    // The reason the first worker could not be started, when Count() is 0.
    const std::string& StartError() const { return startError_; }
    // Jobs sent to the worker and not yet answered.
    int Outstanding(int worker) const {
        return workers_[static_cast<std::size_t>(worker)].outstanding;
    }

    // Gives a running worker a job, after those it has. False when it cannot be sent; Wait then
    // reports the worker stopped.
    bool Send(int index, const std::string& job);

    // Waits for the next reply of a worker with jobs outstanding, or for one to stop; the jobs
    // it had are then lost. False when no worker has jobs outstanding. A signal ends the wait with
    // an event of no worker (-1).
    bool Wait(Event& event);

    // Starts a new worker in place of one that stopped; false with `error` when none starts.
    bool Restart(int index, std::string& error);

    // Kills every worker with jobs outstanding; Wait then reports each stopped.
    void KillBusy();

  private:
    struct Worker {
        pid_t pid = -1;
        int socket = -1;
        int outstanding = 0;
        bool stopped = false;
    };

    bool Start(Worker& worker, std::string& error);
    // Reaps a worker whose socket ended and says how it ended.
    std::string Reap(Worker& worker);

    JobRoutine routine_;
    std::vector<Worker> workers_;
    std::string startError_;
    std::vector<char> buffer_;  // replies are read into it
};
