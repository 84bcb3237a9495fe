/*
 * Runs a program as a child process behind three pipes, so that tests can feed it input and read
 * its answers against deadlines. Pump does the reading from the child: it cuts standard output
 * into outLines and gathers standard error in err. ReadLine walks outLines through nextLine, and
 * WaitFor repeats ReadLine. The exit status can be collected from the system once, by Alive or by
 * Finish, and the destructor kills the child if neither has done so.
 */
#include "engine_process.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool CpuHasX86_64_v3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("movbe");
}

std::vector<std::string> EngineBinaries() {
    std::vector<std::string> binaries{ENGINE_COMPAT_BINARY};
    if (CpuHasX86_64_v3()) {
        binaries.push_back(ENGINE_BINARY);
    } else {
        // Static, so the notice appears once per process however often the list is asked for.
        static bool told = false;
        if (!told)
            std::fprintf(stderr,
                         "SKIPPED: tests of %s: this processor lacks x86-64-v3 "
                         "(only engine-compat is tested)\n",
                         ENGINE_BINARY);
        told = true;
    }
    return binaries;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/vintrel-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string ProgramTestName(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

EngineProcess::EngineProcess(const std::string& binary, const std::string& dir, bool withBook) {
    programPath = dir + "/" + fs::path(binary).filename().string();
    // Copies started from one directory share the program file; a program
    // that runs cannot be written over.
    fs::copy_file(binary, programPath, fs::copy_options::skip_existing);
    if (withBook)
        fs::copy_file(std::string(BUILD_DIR) + "/Morvex.bk", dir + "/Morvex.bk",
                      fs::copy_options::overwrite_existing);
    int in[2], out[2], errp[2];
    if (pipe(in) || pipe(out) || pipe(errp)) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(errp[1], 2);
        // If the child kept its copy of in[1], its own standard input would never reach the end
        // after CloseInput.
        for (int fd : {in[0], in[1], out[0], out[1], errp[0], errp[1]}) close(fd);
        // Run from elsewhere, so that only the program's own directory counts.
        if (chdir("/")) _exit(126);
        execl(programPath.c_str(), programPath.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and the unflushed stdio buffers copied from the parent.
        // Finish then reports 127 for a program that could not be started, 126 for a failed chdir.
        _exit(127);
    }
    // While the parent held a write end of out or errp, read would never report the end of that
    // stream.
    close(in[0]);
    close(out[1]);
    close(errp[1]);
    inFd = in[1];
    outFd = out[0];
    errFd = errp[0];
    // Writing to an engine that has exited now fails with an error, at which SendRaw gives up,
    // instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
}

EngineProcess::~EngineProcess() {
    if (exitStatus == -2 && !reaped && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
}

void EngineProcess::SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(inFd, bytes.data() + done, bytes.size() - done);
        // The rest is dropped silently; a test notices by the missing answer or the exit status.
        if (n <= 0) return;
        done += size_t(n);
    }
}

void EngineProcess::Send(const std::string& line) { SendRaw(line + "\n"); }

void EngineProcess::CloseInput() {
    if (inFd >= 0) close(inFd);
    inFd = -1;
}

// Reads whatever is available on either stream, waiting at most timeoutMs.
bool EngineProcess::Pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    // A stream at its end is left out, because poll would report its hang-up at once every time.
    if (!outClosed) fds[n++] = {outFd, POLLIN, 0};
    if (!errClosed) fds[n++] = {errFd, POLLIN, 0};
    if (n == 0) return false;
    int r = poll(fds, nfds_t(n), timeoutMs);
    if (r <= 0) return false;
    char buffer[65536];
    for (int i = 0; i < n; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        bool isOut = fds[i].fd == outFd;
        if (got <= 0) {
            (isOut ? outClosed : errClosed) = true;
        } else if (isOut) {
            outBuffer.append(buffer, size_t(got));
            size_t nl;
            // One read can hold several lines or part of one: "ab\ncd" yields the line "ab" and
            // keeps "cd" until its newline arrives.
            while ((nl = outBuffer.find('\n')) != std::string::npos) {
                outLines.push_back(outBuffer.substr(0, nl));
                outBuffer.erase(0, nl + 1);
            }
        } else {
            err.append(buffer, size_t(got));
        }
    }
    return true;
}

bool EngineProcess::ReadLine(std::string& line, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A loop, since a Pump may bring only standard error or an unfinished line. Lines already
    // split are returned without waiting.
    while (nextLine >= outLines.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || (outClosed && errClosed)) return false;
        Pump(int(left));
        if (outClosed && nextLine >= outLines.size()) return false;
    }
    line = outLines[nextLine++];
    return true;
}

std::string EngineProcess::WaitFor(const std::string& prefix, int timeoutMs,
                                   std::vector<std::string>* skipped) {
    // One deadline covers all lines: if the first takes 3000 of 10000 ms, the rest share 7000.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !ReadLine(line, int(left))) return "";
        if (line.rfind(prefix, 0) == 0) return line;
        if (skipped) skipped->push_back(line);
    }
}

int EngineProcess::Finish(int timeoutMs) {
    CloseInput();
    // The pipes are drained before the wait, because a child blocked on a full pipe could not
    // exit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(outClosed && errClosed) && std::chrono::steady_clock::now() < deadline) Pump(100);
    // If Alive has already collected the child, waitpid has nothing more to give and the stored
    // status is used.
    int status = reapedStatus;
    while (!reaped) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exitStatus = -1;
            return -1;
        }
        usleep(10000);
    }
    // Final output without a newline still counts as a line.
    if (!outBuffer.empty()) outLines.push_back(outBuffer), outBuffer.clear();
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus;
}

void EngineProcess::Signal(int sig) { kill(pid, sig); }

bool EngineProcess::Alive() {
    if (reaped) return false;
    // With WNOHANG waitpid returns 0 while the child runs. Once it returns pid the status is gone
    // from the system, so it is kept for Finish.
    if (waitpid(pid, &reapedStatus, WNOHANG) != pid) return true;
    reaped = true;
    return false;
}

Transcript RunEngine(const std::string& binary, const std::vector<std::string>& input,
                     const std::string& dir) {
    // Declared before engine and so destroyed after it: the process is dealt with before its
    // directory is removed.
    TempDir temp;
    EngineProcess engine(binary, dir.empty() ? temp.path : dir);
    for (const auto& line : input) engine.Send(line);
    Transcript t;
    t.status = engine.Finish();
    t.out = engine.outLines;
    t.err = engine.err;
    return t;
}

int RunCommand(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose waits for the shell and gives a wait status, from which an exit code such as 3 must
    // be extracted; death by a signal gives -1.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
